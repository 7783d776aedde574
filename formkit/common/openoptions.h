// The options of the file-open dialog, the same on both sides of formkit.
#pragma once

namespace formkit {

enum TOpenOption : unsigned {
    ofHideReadOnly = 1u << 0,     // no read-only check box
    ofPathMustExist = 1u << 1,    // only existing folders
    ofFileMustExist = 1u << 2,    // only existing files
    ofEnableSizing = 1u << 3,     // the dialog can be resized
    ofAllowMultiSelect = 1u << 4, // several files can be chosen
};

class TOpenOptions {
  public:
    TOpenOptions(unsigned options = 0) : options_(options) {}
    TOpenOptions &Include(TOpenOption option) {
        options_ |= option;
        return *this;
    }
    TOpenOptions &Exclude(TOpenOption option) {
        options_ &= ~static_cast<unsigned>(option);
        return *this;
    }
    bool Contains(TOpenOption option) const { return (options_ & option) != 0; }

  private:
    unsigned options_;
};

} // namespace formkit
