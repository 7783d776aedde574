// The file-open dialog: the Win32 side (GetOpenFileNameW).
#pragma once

#include "sysutils.h"

class TWinControl;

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

class TOpenDialog {
  public:
    explicit TOpenDialog(TWinControl *owner) : owner_(owner) {}

    String Title;
    // "Description|pattern;pattern|Description|pattern": the first entry is selected at first.
    String Filter;
    TOpenOptions Options;

    // Shows the dialog modally, owned by the owner's form, in the folder of the last choice;
    // true when the user confirmed a choice.
    bool Execute();

    // After Execute(): the chosen file's full path, and every chosen full path in the order the
    // dialog gives them.
    String FileName;
    TStringDynArray Files;

  private:
    TWinControl *owner_;
    String directory_;
};
