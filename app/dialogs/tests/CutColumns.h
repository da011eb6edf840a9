#pragma once
// The columns of a list or grid whose texts do not fit them: what the user sees end in
// "..." there.

#include <QAbstractItemView>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>
#include <QTreeView>

namespace dlgtest {

// "column: needed > width" for each column narrower than its header text or a cell in
// view needs.
inline QStringList CutColumns(QAbstractItemView* View)
{
    QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<QTableView*>(View))
        header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<QTreeView*>(View))
        header = tree->header();
    QStringList cut;
    if (!header)
        return {QStringLiteral("no header")};
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int needed = std::max(View->sizeHintForColumn(c), header->sectionSizeHint(c));
        if (header->sectionSize(c) < needed)
            cut << QStringLiteral("%1: %2 > %3")
                       .arg(View->model()->headerData(c, Qt::Horizontal).toString())
                       .arg(needed)
                       .arg(header->sectionSize(c));
    }
    return cut;
}

} // namespace dlgtest
