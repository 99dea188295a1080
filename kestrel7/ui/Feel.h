#pragma once

namespace kestrel7::ui
{

/** How one continuous control steps and snaps. A plain value: each control keeps its own copy.
    Values are in the control's own units, except that under `proportional` the steps are
    fractions of the whole range (0.05 = one twentieth).
*/
struct Feel
{
    /** How wheel and key steps are taken. Any other value leaves a step where it is. */
    enum GridKind : int
    {
        proportional = 0, ///< next multiple of the step on the range's normalised 0..1 axis
        linear = 1,       ///< next point of origin + k * step
        logarithmic = 2   ///< next point of reference * step^k (step is a ratio above 1)
    };

    int gridKind = proportional;    ///< a GridKind
    double step = 0.05;             ///< one normal step
    double fineStep = 0.01;         ///< one fine step
    double origin = 0.0;            ///< grid origin (linear) or reference value (logarithmic)
    double fineDragRatio = 0.1;     ///< how far a drag moves with the fine modifier held, against without it
    double snapInterval = 0.0;      ///< spacing of a drag's snap points; 0 or less: no snapping, no detent
    double snapThreshold = 0.15;    ///< distance within which a dragged value lands on a snap point
    double detentValue = 0.0;       ///< the value of the detent
    double detentRadius = 0.0;      ///< distance within which a dragged value lands on the detent; 0 or less: none
    bool resetOnDoubleClick = true; ///< a double-click or a reset-modifier click returns to resetValue
    double resetValue = 0.0;        ///< the value a reset returns to
};

/** A dragged value pulled onto the detent or the nearest snap point when close enough.
    Without a positive snap interval the value is returned unchanged, detent included.
*/
double applySnap (double value, const Feel& feel);

/** The next grid index in a direction from a fractional grid position: a whole step from a grid
    point (within a thousandth), else the nearest grid point in that direction.
*/
double nextGridIndex (double position, int direction);

/** The value one grid step away in a direction (+1 or -1), clamped to the range spanned by
    rangeA and rangeB in either order. `fine` takes fineStep instead of step.
*/
double stepOnGrid (double value, int direction, const Feel& feel, bool fine, double rangeA, double rangeB);

} // namespace kestrel7::ui
