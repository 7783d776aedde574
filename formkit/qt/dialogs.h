// The file-open dialog.
#pragma once

#include "openoptions.h"
#include "sysutils.h"

#include <QStringList>

class QWidget;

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
// NameFilters with each pattern also in its other letter case ("*.L *.R *.l *.r").
QStringList EitherCaseFilters(const String &filter);
