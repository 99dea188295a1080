#pragma once

struct _XDisplay; // Xlib's Display

namespace onyx::x11
{
/** Keeps the X protocol errors of one of the product's display connections (the framework's,
    the editor's own) from the process's error handler, until the connection closes.

    Xlib hands every protocol error to one handler for the whole process, which in a plug-in is
    the host's, and GTK's ends the host at any error it did not ask to trap. A request about a
    window the host has just destroyed (its own, with ours inside it) fails on the product's
    connections at moments nobody chooses: the framework asks which window has the focus, then
    about that window, and the host destroys it in between. Such an error is the product's own
    affair. Before the process's handler, Xlib runs each error through a table of the connection
    it came on (where extensions take their own errors in), and an entry there may stop it:
    the errors of a kept connection are counted there and go no further. The process's handler
    itself is never touched, so whatever a host or another plug-in sets there, and whenever it
    does, the errors of their own connections reach it exactly as before.

    Cheap once done for a connection. Returns false, keeping nothing, for no connection or when
    the loaded Xlib offers no such table. Message thread.
*/
bool keepErrorsFromHost (_XDisplay* connection);

/** How many errors of a kept connection were stopped so far; 0 for any other. Any thread. */
unsigned long errorsKept (_XDisplay* connection);

/** Gives the connection's errors back to the process's handler, leaving its table as it was.
    Done by itself for every kept connection still open when the product's library goes, so that
    no connection is left calling into a library no longer there; a closed connection takes its
    table with it. Message thread.
*/
void stopKeepingErrors (_XDisplay* connection);
} // namespace onyx::x11
