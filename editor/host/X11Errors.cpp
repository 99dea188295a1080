#include "editor/host/X11Errors.h"

#include <array>
#include <atomic>

#include <dlfcn.h>

// Xlib's interface for extensions (last: it defines min and max as macros).
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

namespace onyx::x11
{
namespace
{
    using WireToError = Bool (*) (Display*, XErrorEvent*, xError*);

    // Error codes are one byte; 0 is no error.
    constexpr int lastErrorCode = 255;

    struct Kept
    {
        std::atomic<Display*> connection { nullptr };
        std::atomic<unsigned long> errors { 0 };
        int extension = 0;                                      // our entry on the connection, for its close notice
        std::array<WireToError, lastErrorCode + 1> replaced {}; // the table as it was
    };

    struct State
    {
        // Looked up in the Xlib already loaded: the framework loads it at run time, and the
        // product links none, so that it still loads where there is no X.
        bool lookUp()
        {
            if (setWireToError != nullptr && addExtension != nullptr && setCloseDisplay != nullptr)
                return true;

            if (library == nullptr)
                library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

            if (library == nullptr)
                return false;

            setWireToError = reinterpret_cast<decltype (setWireToError)> (dlsym (library, "XESetWireToError"));
            addExtension = reinterpret_cast<decltype (addExtension)> (dlsym (library, "XAddExtension"));
            setCloseDisplay = reinterpret_cast<decltype (setCloseDisplay)> (dlsym (library, "XESetCloseDisplay"));
            return setWireToError != nullptr && addExtension != nullptr && setCloseDisplay != nullptr;
        }

        Kept* find (Display* connection)
        {
            for (auto& k : kept)
                if (connection != nullptr && k.connection.load() == connection)
                    return &k;

            return nullptr;
        }

        // Puts the connection's table back as it was, and takes our close notice off.
        void release (Kept& k, Display* connection)
        {
            for (int code = 1; code <= lastErrorCode; ++code)
                setWireToError (connection, code, k.replaced[(size_t) code]);

            setCloseDisplay (connection, k.extension, nullptr);
            k.connection = nullptr;
        }

        // The library is going (unloaded, or the process ends): every connection still open
        // forgets us. Nothing else of ours stays in them.
        ~State()
        {
            for (auto& k : kept)
                if (auto* connection = k.connection.load())
                    release (k, connection);

            if (library != nullptr)
                dlclose (library);
        }

        // The framework's connection and the editor's own, with room for ones opened again
        // after a shutdown of the framework.
        std::array<Kept, 4> kept;

        void* library = nullptr;
        decltype (&XESetWireToError) setWireToError = nullptr;
        decltype (&XAddExtension) addExtension = nullptr;
        decltype (&XESetCloseDisplay) setCloseDisplay = nullptr;
    };

    State& state()
    {
        static State s;
        return s;
    }

    // Called by Xlib, on whatever thread read the error, with the connection locked. Only a kept
    // connection's table leads here (one given back has its own again), and a closing one's too
    // after it was forgotten: the errors of its very last requests are dropped uncounted.
    Bool keep (Display* connection, XErrorEvent*, xError*)
    {
        if (auto* k = state().find (connection))
            ++k->errors;

        return False;
    }

    // Called by Xlib as the connection closes, once its last errors are in: the table goes with it.
    int forget (Display* connection, XExtCodes*)
    {
        if (auto* k = state().find (connection))
            k->connection = nullptr;

        return 0;
    }
} // namespace

bool keepErrorsFromHost (_XDisplay* connection)
{
    auto& s = state();

    if (connection == nullptr)
        return false;

    if (s.find (connection) != nullptr)
        return true;

    if (! s.lookUp())
        return false;

    Kept* slot = nullptr;

    for (auto& k : s.kept)
        if (k.connection.load() == nullptr)
            slot = &k;

    if (slot == nullptr)
        return false;

    // An entry of our own on the connection, only to be told when it closes.
    auto* codes = s.addExtension (connection);

    if (codes == nullptr)
        return false;

    slot->extension = codes->extension;
    slot->errors = 0;
    slot->connection = connection;
    s.setCloseDisplay (connection, slot->extension, forget);

    for (int code = 1; code <= lastErrorCode; ++code)
        slot->replaced[(size_t) code] = s.setWireToError (connection, code, keep);

    return true;
}

unsigned long errorsKept (_XDisplay* connection)
{
    if (auto* k = state().find (connection))
        return k->errors.load();

    return 0;
}

void stopKeepingErrors (_XDisplay* connection)
{
    auto& s = state();

    if (auto* k = s.find (connection))
        s.release (*k, connection);
}
} // namespace onyx::x11
