#include "graph/GraphConnector.h"

#include "com/ClassObject.h"
#include "com/TaskMem.h"
#include "graph/FilterGraph.h"
#include "graph/VfwErrors.h"
#include "graph/filters/MediaType.h"
#include "win32/CodePage.h"
#include "win32/Trace.h"

#include <algorithm>
#include <set>

namespace platform::graph {

namespace {

// The filter's pins of one direction, counted; the caller releases them. *listed (if given)
// is S_OK, or the failure that kept some pins from being listed.
std::vector<IPin*> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction,
                          HRESULT* listed = nullptr) {
    std::vector<IPin*> pins;
    IEnumPins* pinEnum = nullptr;
    HRESULT hr = filter->EnumPins(&pinEnum);
    if (SUCCEEDED(hr) && pinEnum == nullptr)
        hr = E_POINTER;
    if (FAILED(hr)) {
        if (listed)
            *listed = hr;
        return pins;
    }
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while ((hr = pinEnum->Next(1, &pin, &fetched)) == S_OK && fetched == 1) {
        PIN_DIRECTION pinDirection;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction)
            pins.push_back(pin);
        else
            pin->Release();
    }
    pinEnum->Release();
    if (listed)
        *listed = FAILED(hr) ? hr : S_OK;
    return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
    for (IPin* pin : pins)
        pin->Release();
    pins.clear();
}

bool IsConnected(IPin* pin) {
    IPin* peer = nullptr;
    if (pin->ConnectedTo(&peer) == S_OK && peer != nullptr) {
        peer->Release();
        return true;
    }
    return false;
}

// The pin's types, in its order (at least one open pattern when it offers none).
std::vector<filters::MediaType> TypesOf(IPin* pin) {
    std::vector<filters::MediaType> types;
    IEnumMediaTypes* typeEnum = nullptr;
    if (SUCCEEDED(pin->EnumMediaTypes(&typeEnum)) && typeEnum != nullptr) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        while (types.size() < 64 && typeEnum->Next(1, &type, &fetched) == S_OK && fetched == 1) {
            types.emplace_back(*type);
            filters::DeleteMediaType(type);
        }
        typeEnum->Release();
    }
    if (types.empty())
        types.emplace_back();
    return types;
}

std::string Describe(IPin* pin) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info)))
        return "?";
    std::string text = platform::WideToAnsi(std::u16string(info.achName));
    if (info.pFilter != nullptr) {
        FILTER_INFO filterInfo = {};
        if (SUCCEEDED(info.pFilter->QueryFilterInfo(&filterInfo))) {
            text = platform::WideToAnsi(std::u16string(filterInfo.achName)) + "." + text;
            if (filterInfo.pGraph != nullptr)
                filterInfo.pGraph->Release();
        }
        info.pFilter->Release();
    }
    return text;
}

} // namespace

GraphConnector::GraphConnector(FilterGraph& graph) : m_graph(graph) {
    CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                     reinterpret_cast<void**>(&m_mapper));
}

GraphConnector::~GraphConnector() {
    if (m_mapper != nullptr)
        m_mapper->Release();
}

HRESULT GraphConnector::Render(IPin* out) {
    m_graph.AssertLocked();
    if (out == nullptr)
        return E_POINTER;
    PIN_DIRECTION direction;
    HRESULT hr = out->QueryDirection(&direction);
    if (FAILED(hr))
        return hr;
    if (direction != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (IsConnected(out))
        return VFW_E_ALREADY_CONNECTED;
    hr = Extend(out, nullptr, 0);
    if (FAILED(hr)) {
        RemoveAddedSince(0);
        out->Disconnect();
        SONAVEL_TRACE("graph", "render of %s failed: 0x%08X", Describe(out).c_str(),
                      static_cast<unsigned>(hr));
        return VFW_E_CANNOT_RENDER;
    }
    SONAVEL_TRACE("graph", "rendered %s through %zu filter(s)", Describe(out).c_str(),
                  m_added.size());
    return S_OK;
}

HRESULT GraphConnector::Connect(IPin* out, IPin* in) {
    m_graph.AssertLocked();
    if (out == nullptr || in == nullptr)
        return E_POINTER;
    HRESULT direct = m_graph.ConnectDirectLocked(out, in, nullptr);
    if (SUCCEEDED(direct))
        return direct;
    if (direct == VFW_E_NOT_STOPPED || direct == VFW_E_ALREADY_CONNECTED ||
        direct == VFW_E_INVALID_DIRECTION)
        return direct;
    HRESULT hr = Extend(out, in, 0);
    if (FAILED(hr)) {
        RemoveAddedSince(0);
        out->Disconnect();
        return VFW_E_CANNOT_CONNECT;
    }
    return S_OK;
}

HRESULT GraphConnector::Extend(IPin* out, IPin* target, int depth) {
    if (depth >= kMaxDepth || m_mapper == nullptr)
        return VFW_E_CANNOT_CONNECT;
    std::set<std::vector<BYTE>> tried;
    for (const filters::MediaType& type : TypesOf(out)) {
        IEnumRegFilters* candidates = nullptr;
        if (FAILED(m_mapper->EnumMatchingFilters(&candidates, MERIT_DO_NOT_USE + 1, TRUE,
                                                 type.majortype, type.subtype, FALSE, FALSE,
                                                 GUID_NULL, GUID_NULL)) ||
            candidates == nullptr)
            continue;
        REGFILTER* candidate = nullptr;
        ULONG fetched = 0;
        HRESULT found = VFW_E_CANNOT_CONNECT;
        while (found != S_OK && candidates->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
            const BYTE* id = reinterpret_cast<const BYTE*>(&candidate->Clsid);
            if (tried.insert(std::vector<BYTE>(id, id + sizeof(CLSID))).second)
                found = TryCandidate(out, candidate->Clsid, candidate->Name, target, depth);
            CoTaskMemFree(candidate);
        }
        candidates->Release();
        if (found == S_OK)
            return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT GraphConnector::TryCandidate(IPin* out, REFCLSID clsid, LPCWSTR name, IPin* target,
                                     int depth) {
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (FAILED(hr) || filter == nullptr)
        return hr;
    hr = m_graph.AddFilterLocked(filter, name);
    filter->Release(); // the graph holds it now, or it is gone
    if (FAILED(hr))
        return hr;
    const size_t mark = m_added.size();
    m_added.push_back(filter);

    std::vector<IPin*> inputs = PinsOf(filter, PINDIR_INPUT);
    HRESULT result = VFW_E_CANNOT_CONNECT;
    for (IPin* in : inputs) {
        if (IsConnected(in) || FAILED(out->Connect(in, nullptr)))
            continue;
        SONAVEL_TRACE("graph", "connected %s to %s", Describe(out).c_str(), Describe(in).c_str());
        HRESULT listed = S_OK;
        std::vector<IPin*> outputs = PinsOf(filter, PINDIR_OUTPUT, &listed);
        bool done;
        if (FAILED(listed)) {
            // Outputs that cannot be listed cannot be rendered: this filter ends nothing.
            SONAVEL_TRACE("graph", "the outputs of %s cannot be listed: 0x%08X",
                          Describe(in).c_str(), static_cast<unsigned>(listed));
            done = false;
        } else if (target == nullptr) {
            done = true; // a renderer, or a filter whose every output renders
            for (IPin* next : outputs) {
                if (FAILED(Extend(next, nullptr, depth + 1))) {
                    done = false;
                    break;
                }
            }
        } else {
            done = false;
            for (IPin* next : outputs) {
                if (IsConnected(next))
                    continue;
                if (SUCCEEDED(m_graph.ConnectDirectLocked(next, target, nullptr)) ||
                    SUCCEEDED(Extend(next, target, depth + 1))) {
                    done = true;
                    break;
                }
            }
        }
        ReleaseAll(outputs);
        if (done) {
            result = S_OK;
            break;
        }
        RemoveAddedSince(mark + 1);
        for (IPin* next : PinsOf(filter, PINDIR_OUTPUT)) {
            next->Disconnect();
            next->Release();
        }
        out->Disconnect();
        in->Disconnect();
    }
    ReleaseAll(inputs);
    if (result != S_OK)
        RemoveAddedSince(mark);
    return result;
}

void GraphConnector::RemoveAddedSince(size_t mark) {
    while (m_added.size() > mark) {
        IBaseFilter* filter = m_added.back();
        m_added.pop_back();
        m_graph.RemoveFilterLocked(filter);
    }
}

} // namespace platform::graph
