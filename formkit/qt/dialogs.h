// The file-open dialog.
#pragma once

#include "sysutils.h"

#include <QStringList>

class QWidget;

enum TOpenOption : unsigned {
    ofHideReadOnly = 1u << 0,     // no read-only check box (this dialog never has one)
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
    explicit TOpenDialog(QWidget *owner) : owner_(owner) {}

    String Title;
    // "Description|pattern;pattern|Description|pattern": the first entry is selected at first.
    String Filter;
    TOpenOptions Options;

    // Shows the dialog modally; true when the user confirmed a choice.
    bool Execute();

    // After Execute(): the chosen file's full path, and every chosen full path in the order the
    // dialog lists them.
    String FileName;
    QStringList Files;

  private:
    QWidget *owner_;
    String directory_;
};

// Qt's form of a filter: "Description (pattern pattern)" entries; "*.*" matches every name.
QStringList NameFilters(const String &filter);
