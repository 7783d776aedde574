// The file-open dialog on Windows: the system's own.
#include "formkit/win32/win32.h"

#include <cderr.h>
#include <commdlg.h>

#include "formkit/access.h"
#include "formkit/dialogs.h"

#include <cwchar>
#include <stdexcept>

namespace formkit {

namespace {

// "Description|pattern;pattern|..." as the dialog takes it: pairs of NUL-ended strings, then a
// NUL.
std::wstring FilterList(const String &filter) {
    std::wstring list;
    if (filter.empty())
        return list;
    for (const wchar_t c : ToWide(filter))
        list += c == L'|' ? L'\0' : c;
    list += L'\0';
    list += L'\0';
    return list;
}

} // namespace

bool TOpenDialog::Execute() {
    // Afterwards the window is the active one again and the control that opened the dialog has
    // the focus.
    const TFocusKeeper focus;
    // Room for thousands of chosen names; more than fit is refused by the dialog, and said so.
    std::wstring buffer(1u << 20, L'\0');
    const std::wstring filter = FilterList(Filter);
    const std::wstring title = ToWide(Title);
    const std::wstring folder = ToWide(directory_);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    TForm *form = owner_ != nullptr ? owner_->Form() : nullptr;
    dialog.hwndOwner = form != nullptr ? form->Native().window : nullptr;
    dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (Options.Contains(ofHideReadOnly))
        dialog.Flags |= OFN_HIDEREADONLY;
    if (Options.Contains(ofPathMustExist))
        dialog.Flags |= OFN_PATHMUSTEXIST;
    if (Options.Contains(ofFileMustExist))
        dialog.Flags |= OFN_FILEMUSTEXIST;
    if (Options.Contains(ofEnableSizing))
        dialog.Flags |= OFN_ENABLESIZING;
    if (Options.Contains(ofAllowMultiSelect))
        dialog.Flags |= OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameW(&dialog)) {
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
            throw std::runtime_error("Too many files were chosen at once: choose fewer, or drop "
                                     "their folder on the window.");
        return false;
    }

    // One full path, or with several chosen the folder, then the names: NUL after each, and
    // a NUL at the end.
    TStringDynArray files;
    const wchar_t *start = buffer.c_str();
    const std::wstring first(start);
    if (dialog.nFileOffset > 0 && buffer[dialog.nFileOffset - 1] == L'\0') {
        std::wstring base = first;
        if (!base.empty() && base.back() != L'\\' && base.back() != L'/')
            base += L'\\';
        for (const wchar_t *name = start + first.size() + 1; *name != L'\0';
             name += std::wcslen(name) + 1)
            files.push_back(FromWide(base + name));
    } else {
        files.push_back(FromWide(first));
    }
    if (files.empty())
        return false;
    Files = files;
    FileName = Files.front();
    // The next dialog opens where this choice was.
    String path = ExtractFilePath(FileName);
    if (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':')
        path.pop_back();
    directory_ = path;
    return true;
}

} // namespace formkit
