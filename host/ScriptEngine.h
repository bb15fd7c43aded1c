// The page's script: an ES5.1 interpreter (duktape) with the globals a page expects of its
// browser. window is the global object; alert(text) prints a line on standard output, and so do
// confirm(text), answered OK (true), and prompt(text, default), answered with the default (or
// ""); console.log and its kin print a line on standard error; setTimeout, setInterval, clearTimeout and
// clearInterval run on the page's timers (a code string whose third argument is "VBScript" is
// VBScript); window.close() asks the host to unload the page;
// window.fullScreen reads the browser's state; document has getElementById, all and title;
// window, document and the <object> elements have the old browser's event model (PageModel.h).
//
// VBScript runs in the same global object through the VBScript engine (VbScriptSource), loaded
// the first time a page uses it: its Subs and Functions are global functions, a Sub named
// window_onEVENT becomes window.onEVENT where the page has set none, and the host's calls of
// global functions by name find a VBScript procedure in any case.
//
// Script errors never stop the page. They are reported on standard error as one line:
//   "[Script] FILE:LINE: MESSAGE" for global code, and
//   "[Script] error in function NAME: FILE:LINE: MESSAGE" for a function the host called.
//
// Page thread only; every call may run page script, re-entrantly from inside a call that a
// script made.
#pragma once

#include "DispatchBridge.h"
#include "PageFunctions.h"
#include "ScriptHost.h"

#include "com/Dispatch.h"

#include <duktape.h>

#include <map>
#include <memory>
#include <string>

namespace host {

class ScriptEngine final : public PageFunctions {
public:
    explicit ScriptEngine(ScriptHost* host);
    // Releases every automation object the script holds, then destroys the heap.
    ~ScriptEngine() override;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Runs global code that begins on `line` of `file`; false when it failed (reported).
    bool RunGlobalCode(const std::string& file, int line, const std::string& source);
    // The same for a VBScript block; false when it does not compile or fails (reported with
    // the language's error number and text).
    bool RunVbScript(const std::string& file, int line, const std::string& source);
    // Sets TARGET.on<event> to a function of `code`, as an event attribute or an event script
    // (<script for event>) does: target "window" (or empty) is the window, "document" the
    // document, anything else an element's id in any case. The function takes `parameters`
    // (names, comma-separated, as the event script lists them), else `event`; VBScript code
    // takes none. False, reported, when the code does not compile or no element has that id.
    bool SetHandler(const std::string& target, const std::string& event,
                    const std::string& parameters, const std::string& file, int line,
                    const std::string& code, bool vbscript);
    // Fires the window's load event (PageModel's fire), once VBScript Subs named
    // ELEMENT_EVENT are bound to the elements of the page that have no such handler yet.
    void FireLoad();
    // Fires the window's `type` event ("unload"); nothing when the page model cannot run.
    void FireWindowEvent(const char* type);
    // Makes `id` name an <object> element in script (PageModel's element): a global of that
    // name, document.getElementById and document.all. A null control is one that could not be
    // created.
    void DefineElement(const std::string& id, const std::string& classId,
                       const std::string& codeBase, IDispatch* control);
    void SetTitle(const std::string& title);

    // Whether the global `name` is a function.
    bool HasGlobalFunction(const std::string& name) override;
    // Calls the global function `name` with this = window and the arguments of `params`
    // (last first). S_OK with its result in *result (if given); DISP_E_MEMBERNOTFOUND when it
    // is not a function; DISP_E_EXCEPTION when it threw, which is reported and described in
    // *info (if given).
    HRESULT CallGlobalFunction(const std::string& name, const DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* info) override;

    // A page timer fired.
    void OnTimer(UINT_PTR id);
    // Stops every page timer.
    void StopAllTimers();
    // Gives back every automation object the script holds (the page is unloading).
    void ReleaseObjects();

private:
    struct Timer {
        bool repeat;
    };

    static ScriptEngine* From(duk_context* ctx);
    static duk_ret_t Alert(duk_context* ctx);
    static duk_ret_t Confirm(duk_context* ctx);
    static duk_ret_t Prompt(duk_context* ctx);
    static duk_ret_t ConsoleLog(duk_context* ctx);
    static duk_ret_t SetTimeout(duk_context* ctx);
    static duk_ret_t SetInterval(duk_context* ctx);
    static duk_ret_t ClearTimer(duk_context* ctx);
    static duk_ret_t WindowClose(duk_context* ctx);
    static duk_ret_t WindowFullScreen(duk_context* ctx);
    static duk_ret_t GetElementById(duk_context* ctx);
    static duk_ret_t ReportHandlerError(duk_context* ctx);
    static duk_ret_t StartTimer(duk_context* ctx, bool repeat);
    static void Fatal(void* udata, const char* message);

    void InstallGlobals();
    // Runs the page model's script (PageModel.h) and keeps what it gives.
    void InstallPageModel();
    // Pushes the page model's `method` and the model (this) for a call; the caller pushes the
    // arguments and calls with duk_pcall_method.
    void PushModelMethod(const char* method);
    // Pushes the event target that `target` names (SetHandler), or undefined.
    void PushEventTarget(const std::string& target);
    // Loads the VBScript engine and its glue (once); false when it cannot start (reported).
    bool LoadVbScript();
    // Calls the glue's `method` with the `argc` values on the stack top (popped); true when
    // it returned, false when it threw (reported as coming from `file`).
    bool CallVbGlue(const char* method, duk_idx_t argc, const std::string& file);
    // Pushes the global function `name`: exactly so named, or a VBScript procedure so named
    // in any case; undefined when there is none.
    void PushGlobalFunction(const std::string& name);
    // Reports the error on the stack top (left there) as coming from `file` (used when the
    // error carries no file) or, when function is non-empty, from that function.
    std::string ReportError(const std::string& file, const std::string& function);
    void DropTimer(UINT_PTR id);

    ScriptHost* m_host;
    duk_context* m_ctx = nullptr;
    std::unique_ptr<DispatchBridge> m_bridge;
    std::map<UINT_PTR, Timer> m_timers;
    UINT_PTR m_nextTimerId = 1;
    bool m_vbLoaded = false;
};

} // namespace host
