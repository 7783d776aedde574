// Which control owns which: the ownership both sides of formkit share. Each side's
// TWinControl::Impl is a ControlTree, and its TWinControl joins the tree when made and leaves it
// when destroyed.
#pragma once

#include "formkit/controls.h"

#include <algorithm>
#include <vector>

namespace formkit {

struct ControlTree {
    TWinControl *control = nullptr; // the control this is the state of
    TWinControl *parent = nullptr;
    std::vector<TWinControl *> children; // owned, in the order made
};

// `control`, whose state is `impl`, is made on `parent` (none for a form of its own); an `owned`
// control is destroyed with its parent.
template <class Impl>
void JoinTree(Impl &impl, TWinControl *control, TWinControl *parent, bool owned) {
    impl.control = control;
    impl.parent = parent;
    if (parent != nullptr && owned)
        static_cast<Impl &>(parent->Native()).children.push_back(control);
}

// The control whose state is `impl` is destroyed: its children first, the last made first (each
// one leaves the list as it goes), then it leaves its parent's.
template <class Impl> void LeaveTree(Impl &impl) {
    while (!impl.children.empty())
        delete impl.children.back();
    if (impl.parent != nullptr) {
        std::vector<TWinControl *> &siblings = impl.parent->Native().children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), impl.control), siblings.end());
    }
}

} // namespace formkit
