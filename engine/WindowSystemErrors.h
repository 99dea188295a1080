#pragma once

namespace onyx
{
/** Keeps the errors of the framework's connection to the display from the host's process-wide
    error handler (a GTK host ends at any error it did not ask to trap), from the instance just
    made on, whether or not a window of the product ever opens. A plug-in's framework opens that
    connection as its message thread starts, before it makes the first instance, and requests on
    it can fail with no window open: it reads the desktop's settings window, which another
    program owns and may close at any moment.

    Called as each instance is made, so that a connection opened again after a shutdown of the
    framework is kept too. Opens no connection: with none (a host without a display) it does
    nothing. Defined with the editor's window-system code, so that the engine includes none of
    it; onyx::engine_with_editor links the definition into every program that makes processors.
    Any thread: the work itself is done on the message thread.
*/
void keepWindowSystemErrorsFromHost();
} // namespace onyx
