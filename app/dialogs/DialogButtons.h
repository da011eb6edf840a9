#pragma once
// The closing buttons of a dialog, made and laid out the same way everywhere.

#include <QHBoxLayout>
#include <QString>
#include <QWidget>

// OK (the default button), Cancel and, where asked for, Help, right-aligned in one row that
// the caller adds to its layout. TButton is a push button class taking its parent.
template <class TButton>
QHBoxLayout* DialogButtonRow(QWidget* Parent, TButton*& Ok, TButton*& Cancel, TButton** Help = nullptr)
{
    auto make = [Parent](const char* Name, const QString& Caption) {
        auto* b = new TButton(Parent);
        b->setObjectName(QLatin1String(Name));
        b->setText(Caption);
        return b;
    };
    Ok = make("btnOK", QStringLiteral("OK"));
    Ok->setDefault(true);
    Cancel = make("btnCancel", QStringLiteral("Cancel"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Ok);
    row->addWidget(Cancel);
    if (Help) {
        *Help = make("btnHelp", QStringLiteral("&Help"));
        row->addWidget(*Help);
    }
    return row;
}
