#include "BridgeSession.h"

#include "Bridge.h"
#include "BridgeValues.h"
#include "DispatchCall.h"
#include "HresultText.h"

#include "win32/CodePage.h"
#include "win32/Handle.h"
#include "win32/Trace.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bridge {

namespace {

using nlohmann::json;

const char kSessionClassName[] = "SonavelBridgePage";

void Report(const char* kind, const std::string& text) {
    std::fprintf(stderr, "[%s] %s\n", kind, text.c_str());
    std::fflush(stderr);
}

BridgeAnswer BadRequest(const std::string& why) {
    BridgeAnswer answer;
    answer.status = 400;
    answer.body = json{{"error", why}};
    return answer;
}

std::string StringField(const json& body, const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The whole number `name` of `body`, from `low` to `high`: true with *value (left as it is when
// the field is absent); false with *refusal naming the field when it is present but no whole
// number in that range.
bool RangedField(const json& body, const char* name, long long low, long long high,
                 long long* value, BridgeAnswer* refusal) {
    auto it = body.find(name);
    if (it == body.end())
        return true;
    bool inRange = false;
    if (it->is_number_unsigned()) {
        const unsigned long long number = it->get<unsigned long long>();
        inRange = high >= 0 && number <= static_cast<unsigned long long>(high) &&
                  static_cast<long long>(number) >= low;
    } else if (it->is_number_integer()) {
        const long long number = it->get<long long>();
        inRange = number >= low && number <= high;
    }
    if (!inRange) {
        *refusal = BadRequest(std::string(name) + " is not a whole number from " +
                              std::to_string(low) + " to " + std::to_string(high));
        return false;
    }
    *value = it->get<long long>();
    return true;
}

BSTR Utf8Bstr(const std::string& text) {
    std::u16string wide = platform::Utf8ToWide(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

} // namespace

BridgeSession::BusyScope::BusyScope(BridgeSession* session) : m_session(session) {
    ++m_session->m_busy;
    m_session->m_bridge->Enter(m_session);
}

BridgeSession::BusyScope::~BusyScope() {
    m_session->m_bridge->Leave();
    if (--m_session->m_busy == 0 && m_session->m_closing)
        m_session->m_bridge->SessionIdle();
}

BridgeSession::BridgeSession(Bridge* bridge, std::string id, std::string url)
    : m_bridge(bridge), m_id(std::move(id)), m_url(std::move(url)) {}

BridgeSession::~BridgeSession() {
    Teardown();
}

LRESULT CALLBACK BridgeSession::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

bool BridgeSession::Start() {
    host::HostWindowFailure failure;
    if (!m_parts.OpenWindow(kSessionClassName, &BridgeSession::WindowProc, m_url, nullptr,
                            &failure)) {
        Report("Bridge", failure == host::HostWindowFailure::Register
                             ? std::string("cannot register the page's window class")
                             : "cannot create a page's window (error " +
                                   std::to_string(GetLastError()) + ")");
        return false;
    }
    m_parts.Create(m_url, std::string(), [this]() { Ask(json{{"kind", "close"}}, false); });
    m_parts.Browser()->SetFullScreenRequest([this]() { Ask(json{{"kind", "fullscreen"}}, false); });
    m_parts.Browser()->SetReadyState(READYSTATE_COMPLETE);
    m_parts.SetScript(this);
    return true;
}

platform::ComPtr<IDispatch> BridgeSession::Object(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_objects.size())
        return nullptr;
    return m_objects[index];
}

BridgeAnswer BridgeSession::Create(const json& body) {
    long long width = 0;
    long long height = 0;
    BridgeAnswer refusal;
    if (!RangedField(body, "width", INT_MIN, INT_MAX, &width, &refusal) ||
        !RangedField(body, "height", INT_MIN, INT_MAX, &height, &refusal))
        return refusal;
    BusyScope busy(this);
    const std::string classIdText = StringField(body, "classid");
    const std::string id = StringField(body, "id");
    std::vector<std::pair<std::string, std::string>> params;
    auto list = body.find("params");
    if (list != body.end() && list->is_array()) {
        for (const json& param : *list) {
            if (param.is_array() && param.size() == 2 && param[0].is_string() &&
                param[1].is_string())
                params.emplace_back(param[0].get<std::string>(), param[1].get<std::string>());
        }
    }
    const std::string label = id.empty() ? "object " + std::to_string(m_objects.size() + 1) : id;
    platform::ComPtr<IUnknown> unknown;
    const HRESULT hr = host::PageParts::CreateObject(classIdText, unknown.Put());
    SONAVEL_TRACE("bridge", "page %s: create %s (%s): 0x%08X", m_id.c_str(), label.c_str(),
                  classIdText.c_str(), static_cast<unsigned>(hr));
    if (FAILED(hr)) {
        const std::string message =
            label + ": cannot create \"" + classIdText + "\": " + host::HresultText(hr);
        Report("Object", message);
        BridgeAnswer answer;
        answer.body = json{{"error", message}};
        return answer;
    }
    m_objects.push_back(platform::ComPtr<IDispatch>::Adopt(m_parts.Embed(
        label, unknown.Get(), params, static_cast<int>(width), static_cast<int>(height))));
    IDispatch* dispatch = m_objects.back().Get();
    BridgeAnswer answer;
    if (!dispatch) {
        answer.body = json{{"error", label + ": the object has no IDispatch"}};
        Report("Object", label + ": the object has no IDispatch; it is null in script");
        return answer;
    }
    answer.body = json{{"object", static_cast<int>(m_objects.size() - 1)},
                       {"members", MembersToJson(ListMembers(dispatch))}};
    return answer;
}

BridgeAnswer BridgeSession::Call(const json& body) {
    long long index = -1;
    long long dispidNumber = 0;
    BridgeAnswer refusal;
    if (!RangedField(body, "object", 0, INT_MAX, &index, &refusal) ||
        !RangedField(body, "dispid", INT32_MIN, INT32_MAX, &dispidNumber, &refusal))
        return refusal;
    auto argsField = body.find("args");
    const std::string invoke = StringField(body, "invoke");
    const std::string name = StringField(body, "name");
    if (!body.contains("dispid") || argsField == body.end() || !argsField->is_array())
        return BadRequest("a call needs an object, a dispid and its arguments");
    WORD flags = 0;
    if (invoke == "method")
        flags = DISPATCH_METHOD;
    else if (invoke == "get")
        flags = DISPATCH_PROPERTYGET;
    else if (invoke == "put")
        flags = DISPATCH_PROPERTYPUT;
    else
        return BadRequest("unknown kind of call");
    if (flags == DISPATCH_PROPERTYPUT && argsField->size() != 1)
        return BadRequest("a property is set to one value");
    const platform::ComPtr<IDispatch> dispatch = Object(static_cast<int>(index));
    if (!dispatch)
        return BadRequest("no such object");

    BusyScope busy(this);
    m_callEvents.push_back(json::array());
    const DISPID dispid = static_cast<DISPID>(dispidNumber);
    const UINT count = static_cast<UINT>(argsField->size());
    std::vector<VARIANT> args(count);
    for (VARIANT& arg : args)
        VariantInit(&arg);
    HRESULT hr = S_OK;
    BridgeObjectLookup lookup = [this](int object) { return Object(object).Detach(); };
    for (UINT i = 0; i < count && SUCCEEDED(hr); ++i)
        hr = JsonToVariant((*argsField)[i], lookup, &args[count - 1 - i]);
    BridgeAnswer answer;
    if (FAILED(hr)) {
        for (VARIANT& arg : args)
            VariantClear(&arg);
        m_callEvents.pop_back();
        return BadRequest("an argument has no known form");
    }
    SONAVEL_TRACE("bridge", "page %s: call %s (dispid %d, %u arguments)", m_id.c_str(),
                  name.c_str(), static_cast<int>(dispid), count);
    VARIANT result;
    VariantInit(&result);
    std::string error;
    hr = host::CallDispatch(dispatch.Get(), dispid, flags, args,
                            name.empty() ? "dispid " + std::to_string(dispid) : name, &result,
                            &error);
    if (FAILED(hr))
        answer.body["error"] = error;
    else
        answer.body["value"] = VariantToJson(result);
    VariantClear(&result);
    answer.body["events"] = std::move(m_callEvents.back());
    m_callEvents.pop_back();
    return answer;
}

BridgeAnswer BridgeSession::Resolve(const json& body) {
    long long index = -1;
    BridgeAnswer refusal;
    if (!RangedField(body, "object", 0, INT_MAX, &index, &refusal))
        return refusal;
    const platform::ComPtr<IDispatch> dispatch = Object(static_cast<int>(index));
    const std::string name = StringField(body, "name");
    if (!dispatch)
        return BadRequest("no such object");
    BusyScope busy(this);
    std::u16string wide = platform::Utf8ToWide(name);
    LPOLESTR names[] = {const_cast<LPOLESTR>(wide.c_str())};
    DISPID dispid = DISPID_UNKNOWN;
    HRESULT hr = name.empty()
                     ? DISP_E_UNKNOWNNAME
                     : dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    BridgeAnswer answer;
    answer.body["dispid"] = SUCCEEDED(hr) ? json(dispid) : json(nullptr);
    return answer;
}

void BridgeSession::Done(const json& body) {
    auto seq = body.find("seq");
    if (seq == body.end() || !seq->is_number_integer())
        return;
    const long long number = seq->get<long long>();
    if (m_awaited.count(number) > 0)
        m_done[number] = body;
}

void BridgeSession::Close() {
    if (m_closing)
        return;
    m_closing = true;
    SONAVEL_TRACE("bridge", "page %s: gone", m_id.c_str());
    m_bridge->Exchange().CloseStream(m_id);
    if (m_busy == 0)
        m_bridge->SessionIdle();
}

void BridgeSession::Teardown() {
    if (m_tornDown)
        return;
    m_tornDown = true;
    m_closing = true;
    SONAVEL_TRACE("bridge", "page %s: releasing %zu controls", m_id.c_str(),
                  m_parts.ControlCount());
    m_parts.Teardown([this]() {
        for (platform::ComPtr<IDispatch>& dispatch : m_objects)
            dispatch.Reset();
    });
}

json BridgeSession::Ask(json event, bool wait) {
    if (m_closing)
        return nullptr;
    if (!m_callEvents.empty()) {
        m_callEvents.back().push_back(std::move(event));
        return json{{"queued", true}};
    }
    const long long seq = m_nextSeq++;
    event["seq"] = seq;
    m_bridge->Exchange().Send(m_id, event);
    if (!wait)
        return nullptr;
    BusyScope busy(this);
    m_awaited.insert(seq);
    m_bridge->WaitUntil([&]() { return m_closing || m_done.count(seq) > 0; });
    m_awaited.erase(seq);
    auto it = m_done.find(seq);
    if (it == m_done.end())
        return nullptr;
    json answer = std::move(it->second);
    m_done.erase(it);
    return answer;
}

bool BridgeSession::HasGlobalFunction(const std::string& name) {
    return !name.empty() && !m_closing;
}

HRESULT BridgeSession::CallGlobalFunction(const std::string& name, const DISPPARAMS* params,
                                          VARIANT* result, EXCEPINFO* info) {
    json args = json::array();
    if (params) {
        for (UINT i = params->cArgs; i > 0; --i)
            args.push_back(VariantToJson(params->rgvarg[i - 1]));
    }
    const bool inCall = !m_callEvents.empty();
    SONAVEL_TRACE("bridge", "page %s: callback %s%s", m_id.c_str(), name.c_str(),
                  inCall ? " (in the answer of the call)" : "");
    json answer = Ask(json{{"kind", "callback"}, {"name", name}, {"args", args}}, true);
    if (answer.is_null())
        return E_ABORT;
    if (answer.contains("queued"))
        return S_OK;
    if (answer.value("found", false) == false) {
        SONAVEL_TRACE("bridge", "page %s: no function %s", m_id.c_str(), name.c_str());
        return DISP_E_MEMBERNOTFOUND;
    }
    auto error = answer.find("error");
    if (error != answer.end() && error->is_string()) {
        if (info) {
            std::memset(info, 0, sizeof(*info));
            info->scode = DISP_E_EXCEPTION;
            info->bstrSource = Utf8Bstr(name);
            info->bstrDescription = Utf8Bstr(error->get<std::string>());
        }
        return DISP_E_EXCEPTION;
    }
    if (result) {
        VariantInit(result);
        auto value = answer.find("value");
        if (value != answer.end() && FAILED(JsonToVariant(*value, nullptr, result)))
            VariantInit(result);
    }
    return S_OK;
}

} // namespace bridge
