#include "ScriptEngine.h"

#include "PageModel.h"
#include "ScriptError.h"
#include "ScriptText.h"
#include "VbScriptSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace host {

namespace {

const char* const kEngineKey = DUK_HIDDEN_SYMBOL("hostEngine");
const char* const kTimersKey = DUK_HIDDEN_SYMBOL("hostTimers");
const char* const kElementsKey = DUK_HIDDEN_SYMBOL("hostElements");
const char* const kVbGlueKey = DUK_HIDDEN_SYMBOL("hostVbGlue");
const char* const kModelKey = DUK_HIDDEN_SYMBOL("hostPageModel");

// What the host asks of the VBScript engine, made once the engine has defined SonavelVBScript
// and called with the global object and the page model: the engine leaves the page's enumerable
// globals, and Subs named OBJECT_onEVENT become the handlers of the window, the document or the
// element of that id where it has none.
const char kVbGlue[] =
    "(function (global, model) {\n"
    "  var vb = global.SonavelVBScript;\n"
    "  Object.defineProperty(global, 'SonavelVBScript', { value: vb, enumerable: false,\n"
    "                        writable: false, configurable: false });\n"
    "  function bind() {\n"
    "    var list = vb.eventProcedures(global);\n"
    "    for (var i = 0; i < list.length; ++i) {\n"
    "      var key = list[i].event.toLowerCase();\n"
    "      var object = list[i].object.toLowerCase();\n"
    "      if (!/^on/.test(key))\n"
    "        continue;\n"
    "      var target = object === 'window' ? global :\n"
    "                   object === 'document' ? global.document : model.elementNamed(object);\n"
    "      if (target && typeof target[key] !== 'function')\n"
    "        target[key] = global[list[i].name];\n"
    "    }\n"
    "  }\n"
    "  return {\n"
    "    run: function (source, file, line) {\n"
    "      try { vb.run(global, source, { file: file, line: line }); } finally { bind(); }\n"
    "    },\n"
    "    bind: bind,\n"
    "    compile: function (code, file, line, name) {\n"
    "      return vb.handler(global, code, { file: file, line: line || 1, name: name });\n"
    "    },\n"
    "    find: function (name) {\n"
    "      var found = vb.findProcedure(global, name);\n"
    "      return found === null ? undefined : global[found];\n"
    "    }\n"
    "  };\n"
    "})";

void WriteLine(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Padding that makes the first line of a piece of page text count as `line`.
std::string LinePadding(int line) {
    return std::string(line > 1 ? static_cast<size_t>(line - 1) : 0, '\n');
}

// [error] -> [message fileName lineNumber], run protected: the error's own accessors may throw.
// A safe call runs in its caller's frame, so the error is found from the top.
duk_ret_t DescribeError(duk_context* ctx, void*) {
    duk_dup(ctx, -1);
    duk_safe_to_string(ctx, -1);
    if (duk_is_error(ctx, -2)) {
        duk_get_prop_string(ctx, -2, "fileName");
        duk_get_prop_string(ctx, -3, "lineNumber");
    } else {
        duk_push_undefined(ctx);
        duk_push_undefined(ctx);
    }
    return 3;
}

// [] -> [the global `name`], run protected: a global may be an accessor.
duk_ret_t LookUpGlobal(duk_context* ctx, void* udata) {
    duk_get_global_string(ctx, static_cast<const char*>(udata));
    return 1;
}

// [] -> [the VBScript procedure named `name` in any case, or undefined], run protected.
duk_ret_t LookUpVbProcedure(duk_context* ctx, void* udata) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kVbGlueKey);
    duk_push_string(ctx, "find");
    duk_push_string(ctx, static_cast<const char*>(udata));
    duk_call_prop(ctx, -3, 1);
    return 1;
}

// The line of a syntax error, which duktape gives only in its message: "... (line N)".
int LineInMessage(const std::string& message) {
    size_t at = message.rfind("(line ");
    if (at == std::string::npos)
        return 0;
    return std::atoi(message.c_str() + at + 6);
}

// Whether a language argument names VBScript.
bool NamesVbScript(const std::string& language) {
    return strcasecmp(language.c_str(), "vbscript") == 0 || strcasecmp(language.c_str(), "vbs") == 0;
}

BSTR NewBstr(const std::string& utf8) {
    std::u16string wide = ScriptTextToWide(utf8.data(), utf8.size());
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

} // namespace

ScriptEngine::ScriptEngine(ScriptHost* host) : m_host(host) {
    m_ctx = duk_create_heap(nullptr, nullptr, nullptr, this, &ScriptEngine::Fatal);
    if (!m_ctx) {
        std::fputs("[Script] the script engine cannot start\n", stderr);
        std::abort();
    }
    m_bridge = std::make_unique<DispatchBridge>(m_ctx);
    InstallGlobals();
}

ScriptEngine::~ScriptEngine() {
    StopAllTimers();
    m_bridge->ReleaseAll();
    duk_destroy_heap(m_ctx);
    m_ctx = nullptr;
    m_bridge.reset();
}

void ScriptEngine::Fatal(void*, const char* message) {
    std::fprintf(stderr, "[Script] fatal error in the script engine: %s\n",
                 message ? message : "(no message)");
    std::fflush(stderr);
    std::abort();
}

ScriptEngine* ScriptEngine::From(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kEngineKey);
    void* engine = duk_get_pointer(ctx, -1);
    duk_pop_2(ctx);
    return static_cast<ScriptEngine*>(engine);
}

void ScriptEngine::InstallGlobals() {
    duk_context* ctx = m_ctx;
    duk_push_global_stash(ctx);
    duk_push_pointer(ctx, this);
    duk_put_prop_string(ctx, -2, kEngineKey);
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kTimersKey);
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kElementsKey);
    duk_pop(ctx);

    struct Native {
        const char* name;
        duk_c_function function;
        duk_idx_t args;
    };
    static const Native kGlobals[] = {
        {"alert", &ScriptEngine::Alert, DUK_VARARGS},
        {"confirm", &ScriptEngine::Confirm, DUK_VARARGS},
        {"prompt", &ScriptEngine::Prompt, DUK_VARARGS},
        {"setTimeout", &ScriptEngine::SetTimeout, DUK_VARARGS},
        {"setInterval", &ScriptEngine::SetInterval, DUK_VARARGS},
        {"clearTimeout", &ScriptEngine::ClearTimer, 1},
        {"clearInterval", &ScriptEngine::ClearTimer, 1},
        {"close", &ScriptEngine::WindowClose, 0},
    };
    duk_push_global_object(ctx);
    for (const Native& native : kGlobals) {
        duk_push_c_function(ctx, native.function, native.args);
        duk_put_prop_string(ctx, -2, native.name);
    }
    duk_push_global_object(ctx);
    duk_put_prop_string(ctx, -2, "window");

    duk_push_string(ctx, "fullScreen");
    duk_push_c_function(ctx, &ScriptEngine::WindowFullScreen, 0);
    duk_def_prop(ctx, -3,
                 DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_ENUMERABLE |
                     DUK_DEFPROP_SET_CONFIGURABLE);

    duk_push_object(ctx);
    static const char* const kConsole[] = {"log", "info", "warn", "error", "debug"};
    for (const char* name : kConsole) {
        duk_push_c_function(ctx, &ScriptEngine::ConsoleLog, DUK_VARARGS);
        duk_put_prop_string(ctx, -2, name);
    }
    duk_put_prop_string(ctx, -2, "console");

    duk_push_object(ctx);
    duk_push_c_function(ctx, &ScriptEngine::GetElementById, 1);
    duk_put_prop_string(ctx, -2, "getElementById");
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kElementsKey);
    duk_put_prop_string(ctx, -3, "all");
    duk_pop(ctx);
    duk_push_string(ctx, "");
    duk_put_prop_string(ctx, -2, "title");
    duk_put_prop_string(ctx, -2, "document");
    duk_pop(ctx);
    InstallPageModel();
}

void ScriptEngine::InstallPageModel() {
    duk_context* ctx = m_ctx;
    duk_push_string(ctx, PageModelScript());
    duk_push_string(ctx, "page model");
    if (duk_pcompile(ctx, DUK_COMPILE_EVAL) != 0 || duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
        ReportError("page model", std::string());
        std::abort();
    }
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, &ScriptEngine::ReportHandlerError, 2);
    duk_push_c_function(ctx, &DispatchBridge::ShareObject, 2);
    if (duk_pcall(ctx, 3) != DUK_EXEC_SUCCESS) {
        ReportError("page model", std::string());
        std::abort();
    }
    duk_push_global_stash(ctx);
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, kModelKey);
    duk_pop(ctx);
}

// report(error, name): an event handler threw; the event goes on.
duk_ret_t ScriptEngine::ReportHandlerError(duk_context* ctx) {
    std::string name = duk_is_string(ctx, 1) ? ScriptStringUtf8(ctx, 1) : std::string();
    duk_dup(ctx, 0);
    From(ctx)->ReportError(std::string(), name.empty() ? "(anonymous)" : name);
    return 0;
}

std::string ScriptEngine::ReportError(const std::string& file, const std::string& function) {
    duk_context* ctx = m_ctx;
    duk_dup(ctx, -1);
    std::string message = "(an error that cannot be described)";
    std::string where = file;
    int line = 0;
    if (duk_safe_call(ctx, &DescribeError, nullptr, 1, 3) == DUK_EXEC_SUCCESS) {
        message = ScriptStringUtf8(ctx, -3);
        if (duk_is_string(ctx, -2) && duk_get_length(ctx, -2) > 0)
            where = ScriptStringUtf8(ctx, -2);
        if (duk_is_number(ctx, -1))
            line = duk_get_int(ctx, -1);
    }
    duk_pop_3(ctx);
    if (line <= 0)
        line = LineInMessage(message);
    std::string report = "[Script] ";
    if (!function.empty())
        report += "error in function " + function + ": ";
    if (!where.empty())
        report += where + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
    report += message;
    WriteLine(stderr, report);
    return message;
}

bool ScriptEngine::RunGlobalCode(const std::string& file, int line, const std::string& source) {
    duk_context* ctx = m_ctx;
    std::string padded = LinePadding(line) + source;
    duk_push_lstring(ctx, padded.data(), padded.size());
    duk_push_lstring(ctx, file.data(), file.size());
    bool ok = duk_pcompile(ctx, 0) == 0 && duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    if (!ok)
        ReportError(file, std::string());
    duk_pop(ctx);
    return ok;
}

bool ScriptEngine::LoadVbScript() {
    if (m_vbLoaded)
        return true;
    duk_context* ctx = m_ctx;
    const std::string& engine = VbScriptSource();
    duk_push_lstring(ctx, engine.data(), engine.size());
    duk_push_string(ctx, "vbscript.js");
    bool ok = duk_pcompile(ctx, 0) == 0 && duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    if (ok) {
        duk_pop(ctx);
        duk_push_string(ctx, kVbGlue);
        duk_push_string(ctx, "vbscript glue");
        ok = duk_pcompile(ctx, DUK_COMPILE_EVAL) == 0 && duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
        if (ok) {
            duk_push_global_object(ctx);
            duk_push_global_stash(ctx);
            duk_get_prop_string(ctx, -1, kModelKey);
            duk_remove(ctx, -2);
            ok = duk_pcall(ctx, 2) == DUK_EXEC_SUCCESS;
        }
    }
    if (!ok) {
        ReportError("vbscript.js", std::string());
        duk_pop(ctx);
        return false;
    }
    duk_push_global_stash(ctx);
    duk_dup(ctx, -2);
    duk_put_prop_string(ctx, -2, kVbGlueKey);
    duk_pop_2(ctx);
    m_vbLoaded = true;
    return true;
}

bool ScriptEngine::CallVbGlue(const char* method, duk_idx_t argc, const std::string& file) {
    duk_context* ctx = m_ctx;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kVbGlueKey);
    duk_remove(ctx, -2);
    duk_push_string(ctx, method);
    duk_get_prop(ctx, -2);
    duk_insert(ctx, -2 - argc); // [args glue function] -> [function args glue]
    duk_insert(ctx, -1 - argc); // -> [function glue args]
    bool ok = duk_pcall_method(ctx, argc) == DUK_EXEC_SUCCESS;
    if (!ok)
        ReportError(file, std::string());
    duk_pop(ctx);
    return ok;
}

bool ScriptEngine::RunVbScript(const std::string& file, int line, const std::string& source) {
    if (!LoadVbScript())
        return false;
    duk_context* ctx = m_ctx;
    duk_push_lstring(ctx, source.data(), source.size());
    duk_push_lstring(ctx, file.data(), file.size());
    duk_push_int(ctx, line);
    return CallVbGlue("run", 3, file);
}

void ScriptEngine::PushModelMethod(const char* method) {
    duk_context* ctx = m_ctx;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kModelKey);
    duk_remove(ctx, -2);
    duk_get_prop_string(ctx, -1, method);
    duk_swap_top(ctx, -2);
}

void ScriptEngine::PushEventTarget(const std::string& target) {
    duk_context* ctx = m_ctx;
    if (target.empty() || strcasecmp(target.c_str(), "window") == 0) {
        duk_push_global_object(ctx);
        return;
    }
    if (strcasecmp(target.c_str(), "document") == 0) {
        duk_get_global_string(ctx, "document");
        return;
    }
    PushModelMethod("elementNamed");
    duk_push_lstring(ctx, target.data(), target.size());
    if (duk_pcall_method(ctx, 1) != DUK_EXEC_SUCCESS || !duk_is_object(ctx, -1)) {
        duk_pop(ctx);
        duk_push_undefined(ctx);
    }
}

bool ScriptEngine::SetHandler(const std::string& target, const std::string& event,
                              const std::string& parameters, const std::string& file, int line,
                              const std::string& code, bool vbscript) {
    duk_context* ctx = m_ctx;
    const std::string property = "on" + event;
    PushEventTarget(target);
    if (!duk_is_object(ctx, -1)) {
        duk_pop(ctx);
        WriteLine(stderr, "[Script] " + file + ":" + std::to_string(line) + ": no element \"" +
                              target + "\" for the handler of " + property);
        return false;
    }
    bool ok;
    if (vbscript) {
        if (!LoadVbScript()) {
            duk_pop(ctx);
            return false;
        }
        duk_push_lstring(ctx, code.data(), code.size());
        duk_push_lstring(ctx, file.data(), file.size());
        duk_push_int(ctx, line);
        duk_push_lstring(ctx, property.data(), property.size());
        duk_push_global_stash(ctx);
        duk_get_prop_string(ctx, -1, kVbGlueKey);
        duk_remove(ctx, -2);
        duk_push_string(ctx, "compile");
        duk_get_prop(ctx, -2);
        // [target code file line name glue compile] -> [target compile glue code file line name]
        duk_insert(ctx, -6);
        duk_insert(ctx, -5);
        ok = duk_pcall_method(ctx, 4) == DUK_EXEC_SUCCESS;
    } else {
        const std::string padded = LinePadding(line) + "(function " + property + "(" +
                                   (parameters.empty() ? std::string("event") : parameters) +
                                   ") {" + code + "\n})";
        duk_push_lstring(ctx, padded.data(), padded.size());
        duk_push_lstring(ctx, file.data(), file.size());
        ok = duk_pcompile(ctx, DUK_COMPILE_EVAL) == 0 && duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    }
    if (!ok) {
        ReportError(file, std::string());
        duk_pop_2(ctx);
        return false;
    }
    duk_put_prop_lstring(ctx, -2, property.data(), property.size());
    duk_pop(ctx);
    return true;
}

void ScriptEngine::FireLoad() {
    if (m_vbLoaded)
        CallVbGlue("bind", 0, std::string());
    FireWindowEvent("load");
}

void ScriptEngine::FireWindowEvent(const char* type) {
    duk_context* ctx = m_ctx;
    PushModelMethod("fire");
    duk_push_global_object(ctx);
    duk_push_string(ctx, type);
    if (duk_pcall_method(ctx, 2) != DUK_EXEC_SUCCESS)
        ReportError(std::string(), std::string("on") + type);
    duk_pop(ctx);
}

void ScriptEngine::DefineElement(const std::string& id, const std::string& classId,
                                 const std::string& codeBase, IDispatch* control) {
    duk_context* ctx = m_ctx;
    PushModelMethod("element");
    duk_push_lstring(ctx, id.data(), id.size());
    duk_push_lstring(ctx, classId.data(), classId.size());
    duk_push_lstring(ctx, codeBase.data(), codeBase.size());
    m_bridge->PushDispatch(control);
    if (duk_pcall_method(ctx, 4) != DUK_EXEC_SUCCESS) {
        ReportError(std::string(), std::string());
        duk_pop(ctx);
        m_bridge->PushDispatch(control);
    }
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kElementsKey);
    duk_dup(ctx, -3);
    duk_put_prop_lstring(ctx, -2, id.data(), id.size());
    duk_pop_2(ctx);
    duk_put_global_lstring(ctx, id.data(), id.size());
}

void ScriptEngine::SetTitle(const std::string& title) {
    duk_context* ctx = m_ctx;
    duk_get_global_string(ctx, "document");
    duk_push_lstring(ctx, title.data(), title.size());
    duk_put_prop_string(ctx, -2, "title");
    duk_pop(ctx);
}

void ScriptEngine::PushGlobalFunction(const std::string& name) {
    duk_context* ctx = m_ctx;
    char* key = const_cast<char*>(name.c_str());
    if (duk_safe_call(ctx, &LookUpGlobal, key, 0, 1) == DUK_EXEC_SUCCESS &&
        duk_is_callable(ctx, -1))
        return;
    duk_pop(ctx);
    if (m_vbLoaded) {
        if (duk_safe_call(ctx, &LookUpVbProcedure, key, 0, 1) == DUK_EXEC_SUCCESS &&
            duk_is_callable(ctx, -1))
            return;
        duk_pop(ctx);
    }
    duk_push_undefined(ctx);
}

bool ScriptEngine::HasGlobalFunction(const std::string& name) {
    duk_context* ctx = m_ctx;
    PushGlobalFunction(name);
    bool found = duk_is_callable(ctx, -1);
    duk_pop(ctx);
    return found;
}

HRESULT ScriptEngine::CallGlobalFunction(const std::string& name, const DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* info) {
    duk_context* ctx = m_ctx;
    PushGlobalFunction(name);
    if (!duk_is_callable(ctx, -1)) {
        duk_pop(ctx);
        return DISP_E_MEMBERNOTFOUND;
    }
    duk_push_global_object(ctx);
    UINT argc = params ? params->cArgs : 0;
    for (UINT i = 0; i < argc; ++i)
        m_bridge->PushVariant(params->rgvarg[argc - 1 - i]);
    if (duk_pcall_method(ctx, static_cast<duk_idx_t>(argc)) != DUK_EXEC_SUCCESS) {
        std::string message = ReportError(std::string(), name);
        duk_pop(ctx);
        if (info) {
            std::memset(info, 0, sizeof(*info));
            info->bstrSource = NewBstr("sonavel-host");
            info->bstrDescription = NewBstr(message);
            info->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
    }
    HRESULT hr = S_OK;
    if (result) {
        VariantInit(result);
        hr = m_bridge->ValueToVariant(-1, result);
    }
    duk_pop(ctx);
    return hr;
}

void ScriptEngine::DropTimer(UINT_PTR id) {
    duk_context* ctx = m_ctx;
    m_timers.erase(id);
    m_host->StopTimer(id);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kTimersKey);
    duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(id));
    duk_pop_2(ctx);
}

void ScriptEngine::StopAllTimers() {
    while (!m_timers.empty())
        DropTimer(m_timers.begin()->first);
}

void ScriptEngine::ReleaseObjects() {
    m_bridge->ReleaseAll();
}

void ScriptEngine::OnTimer(UINT_PTR id) {
    duk_context* ctx = m_ctx;
    auto timer = m_timers.find(id);
    if (timer == m_timers.end()) {
        m_host->StopTimer(id);
        return;
    }
    const bool repeat = timer->second.repeat;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kTimersKey);
    duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(id));
    duk_remove(ctx, -2);
    duk_remove(ctx, -2);
    if (!repeat)
        DropTimer(id); // its entry stays on the stack for this last run
    const duk_idx_t entry = duk_get_top_index(ctx);
    duk_get_prop_index(ctx, entry, 0);
    if (duk_is_callable(ctx, -1)) {
        std::string name = "(anonymous)";
        duk_get_prop_string(ctx, -1, "name");
        if (duk_is_string(ctx, -1) && duk_get_length(ctx, -1) > 0)
            name = ScriptStringUtf8(ctx, -1);
        duk_pop(ctx);
        duk_push_global_object(ctx);
        duk_idx_t argc = static_cast<duk_idx_t>(duk_get_length(ctx, entry)) - 1;
        for (duk_idx_t i = 1; i <= argc; ++i)
            duk_get_prop_index(ctx, entry, static_cast<duk_uarridx_t>(i));
        if (duk_pcall_method(ctx, argc) != DUK_EXEC_SUCCESS)
            ReportError(std::string(), name);
        duk_pop(ctx);
    } else {
        duk_size_t length = 0;
        const char* code = duk_get_lstring(ctx, -1, &length);
        std::string source = code ? std::string(code, length) : std::string();
        duk_pop(ctx);
        RunGlobalCode("(timer code)", 1, source);
    }
    duk_pop(ctx);
}

duk_ret_t ScriptEngine::Alert(duk_context* ctx) {
    if (duk_get_top(ctx) == 0)
        duk_push_string(ctx, "");
    duk_safe_to_string(ctx, 0);
    WriteLine(stdout, ScriptStringUtf8(ctx, 0));
    return 0;
}

duk_ret_t ScriptEngine::Confirm(duk_context* ctx) {
    Alert(ctx);
    duk_push_true(ctx);
    return 1;
}

duk_ret_t ScriptEngine::Prompt(duk_context* ctx) {
    const bool hasDefault = duk_get_top(ctx) > 1 && !duk_is_undefined(ctx, 1);
    if (hasDefault)
        duk_safe_to_string(ctx, 1);
    Alert(ctx);
    if (!hasDefault)
        duk_push_string(ctx, "");
    else
        duk_dup(ctx, 1);
    return 1;
}

duk_ret_t ScriptEngine::ConsoleLog(duk_context* ctx) {
    const duk_idx_t argc = duk_get_top(ctx);
    for (duk_idx_t i = 0; i < argc; ++i)
        duk_safe_to_string(ctx, i);
    std::string line;
    for (duk_idx_t i = 0; i < argc; ++i) {
        if (i)
            line += ' ';
        line += ScriptStringUtf8(ctx, i);
    }
    WriteLine(stderr, line);
    return 0;
}

duk_ret_t ScriptEngine::SetTimeout(duk_context* ctx) {
    return StartTimer(ctx, false);
}

duk_ret_t ScriptEngine::SetInterval(duk_context* ctx) {
    return StartTimer(ctx, true);
}

duk_ret_t ScriptEngine::StartTimer(duk_context* ctx, bool repeat) {
    ScriptEngine* engine = From(ctx);
    const duk_idx_t argc = duk_get_top(ctx);
    if (argc == 0)
        return ThrowError(ctx, DUK_ERR_TYPE_ERROR, "%s: no handler given",
                          repeat ? "setInterval" : "setTimeout");
    double delay = argc > 1 ? duk_to_number(ctx, 1) : 0.0;
    duk_idx_t argsEnd = argc;
    if (!duk_is_callable(ctx, 0)) {
        duk_to_string(ctx, 0);
        // setTimeout(code, delay, "VBScript"): the code is VBScript, as the old browser took
        // its third argument; it is compiled now (an error throws here) and takes no arguments.
        if (argc > 2 && duk_is_string(ctx, 2) && NamesVbScript(ScriptStringUtf8(ctx, 2))) {
            if (!engine->LoadVbScript())
                return ThrowError(ctx, DUK_ERR_ERROR, "the VBScript engine cannot start");
            duk_push_global_stash(ctx);
            duk_get_prop_string(ctx, -1, kVbGlueKey);
            duk_push_string(ctx, "compile");
            duk_dup(ctx, 0);
            duk_push_string(ctx, "(timer code)");
            duk_call_prop(ctx, -4, 2);
            duk_replace(ctx, 0);
            duk_pop_2(ctx);
            argsEnd = 2;
        }
    }
    if (!std::isfinite(delay) || delay < 0)
        delay = 0;
    if (delay > 2147483647.0)
        delay = 2147483647.0;
    const UINT_PTR id = engine->m_nextTimerId++;

    duk_push_array(ctx);
    duk_dup(ctx, 0);
    duk_put_prop_index(ctx, -2, 0);
    for (duk_idx_t i = 2; i < argsEnd; ++i) {
        duk_dup(ctx, i);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i - 1));
    }
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kTimersKey);
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(id));
    duk_pop_3(ctx);

    if (!engine->m_host->StartTimer(id, static_cast<UINT>(delay))) {
        engine->DropTimer(id);
        return ThrowError(ctx, DUK_ERR_ERROR, "%s: the timer cannot be set",
                          repeat ? "setInterval" : "setTimeout");
    }
    engine->m_timers[id] = Timer{repeat};
    duk_push_number(ctx, static_cast<double>(id));
    return 1;
}

duk_ret_t ScriptEngine::ClearTimer(duk_context* ctx) {
    ScriptEngine* engine = From(ctx);
    double id = duk_to_number(ctx, 0);
    if (!std::isfinite(id) || id < 1 || id != std::floor(id))
        return 0;
    auto timer = engine->m_timers.find(static_cast<UINT_PTR>(id));
    if (timer != engine->m_timers.end())
        engine->DropTimer(timer->first);
    return 0;
}

duk_ret_t ScriptEngine::WindowClose(duk_context* ctx) {
    From(ctx)->m_host->RequestClose();
    return 0;
}

duk_ret_t ScriptEngine::WindowFullScreen(duk_context* ctx) {
    duk_push_boolean(ctx, From(ctx)->m_host->IsFullScreen());
    return 1;
}

duk_ret_t ScriptEngine::GetElementById(duk_context* ctx) {
    duk_to_string(ctx, 0);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kElementsKey);
    duk_dup(ctx, 0);
    duk_get_prop(ctx, -2);
    if (duk_is_undefined(ctx, -1)) {
        duk_pop(ctx);
        duk_push_null(ctx);
    }
    return 1;
}

} // namespace host
