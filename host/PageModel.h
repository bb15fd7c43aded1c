// The old browser's page model as the host's script sees it, written in script (ES5) and run
// once in each page's heap (PageModelScript). Made by calling the script's function with the
// global object, a native report(error, name) and DispatchBridge's share, it gives an object
// of:
//   element(id, classid, codeBase, control)  the element of an <object>: readyState (4, or 0
//       when control is null: the control could not be created), object (the control, or
//       null), classid and codeBase as written, id, attachEvent and detachEvent, and every
//       other member read from the control; expandos and on<event> handlers stay on the element,
//       which crosses to the control's members as the control.
//   fire(target, type, source)  runs target.on<type> (this: the target), then the functions
//       attached to on<type>, the last attached first (this: window), each with the event object
//       { type, srcElement: source or null, returnValue, cancelBubble }, which is window.event
//       for the call; an error in one is given to report and the next still runs. Returns the
//       event's returnValue.
//   isElement(value)  whether value is an element made by element().
//   elementNamed(name)  the first element whose id is `name` in any case, or undefined.
// window and document get attachEvent and detachEvent, and window.event is null outside events.
#pragma once

namespace host {

const char* PageModelScript();

} // namespace host
