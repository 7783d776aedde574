// The edges of its form a control follows when the form is resized: the arithmetic both sides of
// formkit share.
#pragma once

namespace formkit {

// The edges a control follows (a control's Anchors).
enum TAnchorKind : unsigned {
    akLeft = 1u << 0,
    akTop = 1u << 1,
    akRight = 1u << 2,
    akBottom = 1u << 3
};
using TAnchors = unsigned;

// A control's place in its form's client area.
struct Placement {
    int left, top, width, height;
    bool operator==(const Placement &) const = default;
};

// Where a control placed at `designed` goes once its form has grown by `grown_x` and `grown_y`
// beyond its designed size: anchored to both opposite edges it grows with the form, to one edge
// it keeps its distance to that edge, to neither it stays centred where it was.
Placement FollowEdges(const Placement &designed, TAnchors anchors, int grown_x, int grown_y);

} // namespace formkit
