#pragma once

namespace onyx::group
{

/** The interface through which the registry drives the instance that owns a slot.

    Peers never call these directly: the registry calls them on the peer's thread (the message
    thread in practice), counted as in flight so that the instance is never called after its
    destructor has released the slot.
*/
class InstanceHooks
{
public:
    virtual ~InstanceHooks() = default;

    /** A peer starts riding this instance's trim. */
    virtual void beginTrimGesture() = 0;

    /** A peer moves the trim, in dB. */
    virtual void setTrimDb (float db) = 0;

    /** The peer's gesture ends; called exactly once for every beginTrimGesture. */
    virtual void endTrimGesture() = 0;

    /** The current trim in dB. May be called with the registry mutex held: must not lock. */
    virtual float getTrimDb() = 0;

    /** A peer renames the lane. `utf8` may be null (empty). Writes the label the lane will show
        into `out` as UTF-8 of at most 63 bytes of whole characters plus a terminating zero.
        Called with the registry mutex held: must not take it. */
    virtual void setLabel (const char* utf8, char* out64) = 0;
};

} // namespace onyx::group
