// One page in the host: its window on the page thread, its script engine, the objects it embeds
// and the browser parts they call back into. The calling thread is the page thread; it must be
// in a single-threaded apartment for the page's whole life.
//
//   Page page(path);
//   if (page.CreatePageWindow()) { // the target of unload requests (Watchdog)
//       if (page.Load())           // objects and scripts in document order, then window.onload
//           code = page.Run();     // the message loop, until an unload request
//   }
//   page.Unload();                 // controls closed and released, the script destroyed
#pragma once

#include "HtmlPage.h"
#include "PageParts.h"
#include "ScriptEngine.h"
#include "ScriptHost.h"

#include "win32/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

class Page final : public ScriptHost {
public:
    // path: the page file (UTF-8), as named on the command line.
    explicit Page(std::string path);
    ~Page() override;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // The page's window, made hidden and frameless; false (reported) when it cannot be made.
    bool CreatePageWindow();
    HWND Window() const { return m_parts.Window(); }
    // Reads and runs the page. False (reported) only when the page file cannot be read.
    bool Load();
    // Dispatches the page thread's messages (the controls' windows, the page's timers) until
    // the page is to be unloaded; returns the exit code asked for.
    int Run();
    // Ends the page: the window's unload event fires (once the page has loaded), timers stop,
    // each object is closed and released (so its destruction
    // runs), the script is destroyed, the window goes. Safe to call more than once.
    void Unload();

    // ScriptHost
    void RequestClose() override;
    bool IsFullScreen() override;
    bool StartTimer(UINT_PTR id, UINT milliseconds) override;
    void StopTimer(UINT_PTR id) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RequestUnload(int exitCode);
    void CreateObject(const PageObject& object);
    void RunScript(const PageScript& script);
    // Sets TARGET.on<event> (ScriptEngine::SetHandler) from an event attribute's or event
    // script's code, in the language its prefix, `language` (an element's attribute, may be
    // empty) or the page's default names.
    void SetHandler(const std::string& target, const std::string& event,
                    const std::string& parameters, const std::string& code,
                    const std::string& language, bool vbscriptByDefault, int line);
    std::string ResolveSource(const std::string& src) const;

    std::string m_path;
    std::unique_ptr<ScriptEngine> m_engine;
    PageParts m_parts;
    // Event scripts for elements, bound once every element exists, before the load event.
    std::vector<PageScript> m_elementScripts;
    bool m_loaded = false; // the load event has fired
    bool m_unloadRequested = false;
    int m_exitCode = 0;
    bool m_unloaded = false;
};

} // namespace host
