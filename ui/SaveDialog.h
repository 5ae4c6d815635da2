// Save dialogs: a name typed without an extension gets the one of the chosen file type.
#pragma once

#include <QFileDialog>
#include <QFileInfo>
#include <QString>

// ".png" for "PNG pictures (*.png)": the first extension a filter names, or "".
inline QString SuffixOfFilter(const QString& filter) {
    const qsizetype star = filter.indexOf("*.");
    if (star < 0) return {};
    qsizetype end = star + 1;
    while (end < filter.size() && filter[end] != ')' && filter[end] != ' ') ++end;
    return filter.mid(star + 1, end - star - 1);
}

// The path the user chose in a save dialog with these filters ("PNG pictures (*.png);;..."), with
// the chosen type's first extension added when the name has none; "" when cancelled.
inline QString AskSavePath(QWidget* parent, const QString& caption, const QString& filters) {
    QString filter;
    QString path = QFileDialog::getSaveFileName(parent, caption, {}, filters, &filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += SuffixOfFilter(filter);
    return path;
}
