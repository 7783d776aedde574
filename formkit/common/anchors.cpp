#include "formkit/common/anchors.h"

#include <utility>

namespace {

// One edge or both: the offset and the growth along one axis.
std::pair<int, int> Follow(bool near, bool far, int grown) {
    if (near && far)
        return {0, grown};
    if (far)
        return {grown, 0};
    if (near)
        return {0, 0};
    return {grown / 2, 0};
}

} // namespace

formkit::Placement formkit::FollowEdges(const Placement &designed, TAnchors anchors, int grown_x,
                                        int grown_y) {
    const auto [dx, dw] = Follow((anchors & akLeft) != 0, (anchors & akRight) != 0, grown_x);
    const auto [dy, dh] = Follow((anchors & akTop) != 0, (anchors & akBottom) != 0, grown_y);
    return {designed.left + dx, designed.top + dy, designed.width + dw, designed.height + dh};
}
