#include "graph/GraphConnector.h"

#include "com/ClassObject.h"
#include "com/TaskMem.h"
#include "graph/FilterGraph.h"
#include "graph/VfwErrors.h"
#include "graph/filters/MediaType.h"
#include "win32/CodePage.h"
#include "win32/Trace.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>

namespace platform::graph {

namespace {

using PinList = std::vector<platform::ComPtr<IPin>>;

// The filter's pins of one direction. *listed (if given) is S_OK, or the failure that kept some
// pins from being listed.
PinList PinsOf(IBaseFilter* filter, PIN_DIRECTION direction, HRESULT* listed = nullptr) {
    PinList pins;
    platform::ComPtr<IEnumPins> pinEnum;
    HRESULT hr = filter->EnumPins(pinEnum.Put());
    if (SUCCEEDED(hr) && !pinEnum)
        hr = E_POINTER;
    if (FAILED(hr)) {
        if (listed)
            *listed = hr;
        return pins;
    }
    platform::ComPtr<IPin> pin;
    ULONG fetched = 0;
    while ((hr = pinEnum->Next(1, pin.Put(), &fetched)) == S_OK && fetched == 1) {
        PIN_DIRECTION pinDirection;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction)
            pins.push_back(std::move(pin));
    }
    if (listed)
        *listed = FAILED(hr) ? hr : S_OK;
    return pins;
}

bool IsConnected(IPin* pin) {
    platform::ComPtr<IPin> peer;
    return pin->ConnectedTo(peer.Put()) == S_OK && peer;
}

// The pin's types, in its order (at least one open pattern when it offers none).
std::vector<filters::MediaType> TypesOf(IPin* pin) {
    std::vector<filters::MediaType> types;
    platform::ComPtr<IEnumMediaTypes> typeEnum;
    if (SUCCEEDED(pin->EnumMediaTypes(typeEnum.Put())) && typeEnum) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        while (types.size() < 64 && typeEnum->Next(1, &type, &fetched) == S_OK && fetched == 1) {
            types.emplace_back(*type);
            filters::DeleteMediaType(type);
        }
    }
    if (types.empty())
        types.emplace_back();
    return types;
}

std::string Describe(IPin* pin) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info)))
        return "?";
    auto filter = platform::ComPtr<IBaseFilter>::Adopt(info.pFilter);
    std::string text = platform::WideToAnsi(std::u16string(info.achName));
    if (filter) {
        FILTER_INFO filterInfo = {};
        if (SUCCEEDED(filter->QueryFilterInfo(&filterInfo))) {
            auto graph = platform::ComPtr<IFilterGraph>::Adopt(filterInfo.pGraph);
            text = platform::WideToAnsi(std::u16string(filterInfo.achName)) + "." + text;
        }
    }
    return text;
}

} // namespace

GraphConnector::GraphConnector(FilterGraph& graph) : m_graph(graph) {
    CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                     m_mapper.PutVoid());
}

GraphConnector::~GraphConnector() = default;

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
    hr = ExtendOrNoMemory(out, nullptr);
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
    HRESULT hr = ExtendOrNoMemory(out, in);
    if (FAILED(hr)) {
        RemoveAddedSince(0);
        out->Disconnect();
        return VFW_E_CANNOT_CONNECT;
    }
    return S_OK;
}

HRESULT GraphConnector::ExtendOrNoMemory(IPin* out, IPin* target) {
    try {
        return Extend(out, target, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT GraphConnector::Extend(IPin* out, IPin* target, int depth) {
    if (depth >= kMaxDepth || !m_mapper)
        return VFW_E_CANNOT_CONNECT;
    std::set<std::vector<BYTE>> tried;
    for (const filters::MediaType& type : TypesOf(out)) {
        platform::ComPtr<IEnumRegFilters> candidates;
        if (FAILED(m_mapper->EnumMatchingFilters(candidates.Put(), MERIT_DO_NOT_USE + 1, TRUE,
                                                 type.majortype, type.subtype, FALSE, FALSE,
                                                 GUID_NULL, GUID_NULL)) ||
            !candidates)
            continue;
        REGFILTER* candidate = nullptr;
        ULONG fetched = 0;
        HRESULT found = VFW_E_CANNOT_CONNECT;
        while (found != S_OK && candidates->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
            // The candidate's task memory is freed on every path, as an allocation may throw.
            std::unique_ptr<REGFILTER, void (*)(void*)> held(candidate, CoTaskMemFree);
            const BYTE* id = reinterpret_cast<const BYTE*>(&candidate->Clsid);
            if (tried.insert(std::vector<BYTE>(id, id + sizeof(CLSID))).second)
                found = TryCandidate(out, candidate->Clsid, candidate->Name, target, depth);
        }
        if (found == S_OK)
            return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT GraphConnector::TryCandidate(IPin* out, REFCLSID clsid, LPCWSTR name, IPin* target,
                                     int depth) {
    platform::ComPtr<IBaseFilter> filter;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid());
    if (FAILED(hr) || !filter)
        return hr;
    // Room first: a filter added to the graph is always one to remove when the attempt fails.
    m_added.reserve(m_added.size() + 1);
    hr = m_graph.AddFilterLocked(filter.Get(), name);
    if (FAILED(hr))
        return hr;
    const size_t mark = m_added.size();
    m_added.push_back(filter.Get());

    PinList inputs = PinsOf(filter.Get(), PINDIR_INPUT);
    HRESULT result = VFW_E_CANNOT_CONNECT;
    for (const platform::ComPtr<IPin>& inPin : inputs) {
        IPin* in = inPin.Get();
        if (IsConnected(in) || FAILED(out->Connect(in, nullptr)))
            continue;
        SONAVEL_TRACE("graph", "connected %s to %s", Describe(out).c_str(), Describe(in).c_str());
        HRESULT listed = S_OK;
        PinList outputs = PinsOf(filter.Get(), PINDIR_OUTPUT, &listed);
        bool done;
        if (FAILED(listed)) {
            // Outputs that cannot be listed cannot be rendered: this filter ends nothing.
            SONAVEL_TRACE("graph", "the outputs of %s cannot be listed: 0x%08X",
                          Describe(in).c_str(), static_cast<unsigned>(listed));
            done = false;
        } else if (target == nullptr) {
            done = true; // a renderer, or a filter whose every output renders
            for (const platform::ComPtr<IPin>& next : outputs) {
                if (FAILED(Extend(next.Get(), nullptr, depth + 1))) {
                    done = false;
                    break;
                }
            }
        } else {
            done = false;
            for (const platform::ComPtr<IPin>& next : outputs) {
                if (IsConnected(next.Get()))
                    continue;
                if (SUCCEEDED(m_graph.ConnectDirectLocked(next.Get(), target, nullptr)) ||
                    SUCCEEDED(Extend(next.Get(), target, depth + 1))) {
                    done = true;
                    break;
                }
            }
        }
        outputs.clear();
        if (done) {
            result = S_OK;
            break;
        }
        RemoveAddedSince(mark + 1);
        for (const platform::ComPtr<IPin>& next : PinsOf(filter.Get(), PINDIR_OUTPUT))
            next->Disconnect();
        out->Disconnect();
        in->Disconnect();
    }
    inputs.clear();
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
