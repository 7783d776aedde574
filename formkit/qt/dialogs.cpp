#include "formkit/dialogs.h"

#include "formkit/access.h"
#include "formkit/qt/native.h"

#include <QFileDialog>
#include <QFileInfo>

namespace formkit {

namespace {

// Qt's form of a filter: "Description (pattern pattern)" entries; "*.*" matches every name.
QStringList NameFilters(const String &filter) {
    const QStringList parts = qt::ToQt(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &pattern : patterns)
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

// The patterns with each one's other letter case added after them ("*.L" adds "*.l"): native
// dialogs may ignore the dialog's case flag.
QStringList EitherCaseFilters(const String &filter) {
    QStringList filters = NameFilters(filter);
    for (QString &entry : filters) {
        const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
        if (open < 0 || !entry.endsWith(QLatin1Char(')')))
            continue;
        QStringList patterns = entry.mid(open + 1, entry.size() - open - 2).split(QLatin1Char(' '));
        for (const QString &pattern : QStringList(patterns))
            for (const QString &other : {pattern.toLower(), pattern.toUpper()})
                if (!patterns.contains(other))
                    patterns << other;
        entry = entry.left(open + 1) + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

} // namespace

bool TOpenDialog::Execute() {
    // The desktop's own dialog where it offers one; Qt's own elsewhere. Afterwards the window
    // is the active one again and the control that opened the dialog has the focus.
    const TFocusKeeper focus;
    QFileDialog dialog(qt::Widget(owner_), qt::ToQt(Title), qt::ToQt(directory_));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(Options.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
    // Patterns match names in either letter case, as users of the recordings expect.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    const QStringList filters = EitherCaseFilters(Filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.front());
    dialog.setSizeGripEnabled(Options.Contains(ofEnableSizing));

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    Files = qt::FromQt(chosen);
    FileName = Files.empty() ? String() : Files.front();
    // The next dialog opens where this choice was.
    directory_ = qt::FromQt(QFileInfo(chosen.value(0)).absolutePath());
    return !Files.empty();
}

} // namespace formkit
