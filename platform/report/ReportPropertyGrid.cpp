/*
 * Shows the properties of the designer's selected objects as rows of text and writes edits back to
 * them. Refresh makes a PropertyEditor for each row, and the delegate of the value column asks
 * that editor what kind of input widget to build. The widgets don't touch the objects: they call
 * SetValueText or EditProperty with the property's name, which find the editor, let it change the
 * objects, update the cell and queue the designer's Changed. MakePropertyEditor decides which
 * editor serves a property, from a process-wide list that modules add to; component editors have a
 * list of their own.
 */
#include "platform/report/ReportPropertyGrid.h"

#include "platform/report/Report.h"
#include "platform/report/ReportDataSets.h"
#include "platform/report/ReportDesigner.h"

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace platform::report {

// ---------------------------------------------------------------------------------------
// Property editors

QStringList DesignFieldNames(DataSet& set)
{
    try {
        // An open dataset is read as it is and stays open; closing it here would take it from
        // whoever opened it.
        if (set.Active())
            return set.FieldNames();
        set.Open();
        QStringList names = set.FieldNames();
        set.Close();
        return names;
    } catch (const Exception&) {
        // Opening or reading may have failed halfway, so a close is still tried, and its own
        // failure is dropped in favour of an empty list.
        try {
            set.Close();
        } catch (const Exception&) {
        }
        return {};
    }
}

PropertyEditor::~PropertyEditor() = default;

// Keeps the pointer to the property, not a copy, so the PropertyInfo has to outlive the editor.
// Attributes reads through it unchecked, which is why Attach comes first.
void PropertyEditor::Attach(ReportDesigner* designer, std::vector<Component*> components, const PropertyInfo* property)
{
    designer_ = designer;
    components_ = std::move(components);
    property_ = property;
}

int PropertyEditor::Attributes() const
{
    switch (property_->Kind) {
    case PropertyKind::Enum:
    case PropertyKind::Boolean:
        return paValueList | paMultiSelect | paReadOnly;
    default:
        return paMultiSelect;
    }
}

QString PropertyEditor::Value() const
{
    return components_.empty() ? QString() : PropertyText(*property_, GetVariant());
}

void PropertyEditor::SetValue(const QString& text)
{
    // The text is converted before anything is set, so if the conversion throws, the objects are
    // unchanged.
    SetVariant(PropertyFromText(*property_, text));
}

void PropertyEditor::GetValues(QStringList& values) const
{
    values = property_->Names;
}

Variant PropertyEditor::GetVariant() const
{
    if (components_.empty() || !property_->Get)
        return Variant();
    return property_->Get(*components_.front());
}

// Without a setter nothing is written and the template is not marked. Otherwise Modified runs
// once, after the last component has its value.
void PropertyEditor::SetVariant(const Variant& value)
{
    if (!property_->Set)
        return;
    for (Component* c : components_)
        property_->Set(*c, value);
    Modified();
}

QWidget* PropertyEditor::DialogParent() const
{
    return designer_;
}

void PropertyEditor::Modified() const
{
    if (designer_)
        designer_->SetModified();
}

void BooleanPropertyEditor::GetValues(QStringList& values) const
{
    values = {QStringLiteral("False"), QStringLiteral("True")};
}

namespace {

// The engine's colours by the names the property grid offers.
struct NamedColor {
    const char* Name;
    Color Value;
};
// Red is in the lowest byte, so clRed is 0x0000FF and clBlue 0xFF0000, the reverse of the HTML
// order.
constexpr NamedColor kEngineColors[] = {
    {"clNone", ColorNone},      {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000},
    {"clOlive", 0x008080},      {"clNavy", 0x800000},   {"clPurple", 0x800080}, {"clTeal", 0x808000},
    {"clGray", 0x808080},       {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},     {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
};

QColor QColorOf(Color value)
{
    return QColor::fromRgba(ColorToRgb(value));
}

} // namespace

void ColorPropertyEditor::GetValues(QStringList& values) const
{
    values.clear();
    for (const NamedColor& c : kEngineColors)
        values << QLatin1String(c.Name);
}

// The hook gets the colour by reference, and its choice is read back from there. ColorNone gives
// it nothing to start from, so white stands in. Without a hook, or when it returns false, nothing
// is set.
bool ColorPropertyEditor::Edit()
{
    Color current = Color(GetVariant().AsInteger());
    QColor color = current == ColorNone ? QColor(Qt::white) : QColorOf(current);
    auto& pick = GlobalDesignerServices().PickColor;
    if (!pick || !pick(DialogParent(), color))
        return false;
    const QRgb rgb = color.rgb();
    // Packs the channels with red lowest: red 255, green 128, blue 0 gives 0x0080FF.
    SetVariant(Variant(int32_t(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16))));
    return true;
}

void ColorPropertyEditor::OnDrawItem(QPainter& canvas, const QRect& rect) const
{
    const Color value = Color(GetVariant().AsInteger());
    // The square stays narrower than the rectangle's height, the distance by which ValueDelegate
    // moves the text aside: a height of 20 gives a square of 15. Heights of 5 or less and
    // ColorNone get none.
    const int side = rect.height() - 5;
    if (side <= 0 || value == ColorNone)
        return;
    canvas.fillRect(QRect(rect.left(), rect.top() + 1, side, side), QColorOf(value));
}

// A first line "Total" with more lines below it shows as "Total ...", so the cell tells that there
// is more. The qualified call reaches the base method; a plain one would call this method again.
QString MemoPropertyEditor::Value() const
{
    const QString text = PropertyEditor::Value();
    return text.section(u'\n', 0, 0) + (text.contains(u'\n') ? QStringLiteral(" ...") : QString());
}

bool MemoPropertyEditor::Edit()
{
    QDialog dialog(DialogParent());
    dialog.setWindowTitle(Property().Name);
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QPlainTextEdit(&dialog);
    edit->setPlainText(GetVariant().AsString());
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(480, 320);
    // Cancel leaves both the value and the modified mark as they were. The edit field is a child
    // of the dialog on the stack, so its text has to be read before the function returns.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    SetVariant(Variant(edit->toPlainText()));
    return true;
}

void FontPropertyEditor::GetValues(QStringList& values) const
{
    values = QFontDatabase::families();
}

// Works on three Font properties through the registry, not just on the attached one. The dialog
// starts from the first component's font and the choice goes to every component, so fonts that
// differed become equal.
bool FontPropertyEditor::Edit()
{
    Component* c = TheComponent();
    if (!c || !Designer())
        return false;
    const ObjectRegistry& registry = Designer()->TheReport().Registry();
    QFont font(registry.GetProperty(*c, QStringLiteral("Font.Name")).AsString());
    font.setPointSizeF(registry.GetProperty(*c, QStringLiteral("Font.Size")).AsDouble());
    const int style = registry.GetProperty(*c, QStringLiteral("Font.Style")).AsInteger();
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, DialogParent());
    if (!ok)
        return false;
    const int newStyle = (chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
                         (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0);
    for (Component* each : Components()) {
        registry.SetProperty(*each, QStringLiteral("Font.Name"), Variant(chosen.family()));
        registry.SetProperty(*each, QStringLiteral("Font.Size"), Variant(chosen.pointSizeF()));
        registry.SetProperty(*each, QStringLiteral("Font.Style"), Variant(int32_t(newStyle)));
    }
    // The registry was written directly, past SetVariant, so the template has to be marked here.
    Modified();
    return true;
}

void DataSetPropertyEditor::GetValues(QStringList& values) const
{
    values.clear();
    if (!Designer())
        return;
    for (DataSet* set : Designer()->TheReport().AllDataSets())
        values << set->EffectiveUserName();
}

// Offers the fields of the dataset named by the first component's DataSet property. With no name,
// or one the report doesn't find, the list stays empty, but a field can still be typed because the
// attributes lack paReadOnly.
void DataFieldPropertyEditor::GetValues(QStringList& values) const
{
    values.clear();
    Component* c = TheComponent();
    if (!c || !Designer())
        return;
    Report& report = Designer()->TheReport();
    QString setName = report.Registry().GetProperty(*c, QStringLiteral("DataSet")).AsString();
    if (setName.isEmpty())
        return;
    if (DataSet* set = report.FindDataSet(setName))
        values = DesignFieldNames(*set);
}

QString BinaryPropertyEditor::Value() const
{
    return GetVariant().AsString().isEmpty() ? QStringLiteral("(Empty)") : QStringLiteral("(Data)");
}

namespace {

struct RegisteredPropertyEditor {
    int Id;
    PropertyEditorMatch Match;
    PropertyEditorFactory Make;
};
// A function-local static is built on first use, so a module can register from its own static
// initialisers whatever their order.
std::vector<RegisteredPropertyEditor>& PropertyEditors()
{
    static std::vector<RegisteredPropertyEditor> editors;
    return editors;
}
// One counter serves both lists, so a property editor and a component editor don't get the same
// id.
int nextEditorId = 1;

struct RegisteredComponentEditor {
    int Id;
    QString ClassName;
    ComponentEditorFactory Make;
};
std::vector<RegisteredComponentEditor>& ComponentEditors()
{
    static std::vector<RegisteredComponentEditor> editors;
    return editors;
}

} // namespace

int RegisterPropertyEditor(PropertyEditorMatch match, PropertyEditorFactory make)
{
    const int id = nextEditorId++;
    PropertyEditors().push_back({id, std::move(match), std::move(make)});
    return id;
}

void UnregisterPropertyEditor(int id)
{
    std::erase_if(PropertyEditors(), [id](const RegisteredPropertyEditor& e) { return e.Id == id; });
}

// Registered editors are asked from the newest back, and a factory that returns null lets the
// search go on. Match sees the class of the first component, or an empty name when there is none.
// After that the property's name goes before its kind. The editor keeps the address of property,
// so a temporary must not be passed.
std::unique_ptr<PropertyEditor> MakePropertyEditor(ReportDesigner* designer, const std::vector<Component*>& components,
                                                   const PropertyInfo& property)
{
    std::unique_ptr<PropertyEditor> editor;
    const QString className = components.empty() ? QString() : components.front()->ClassName();
    const auto& registered = PropertyEditors();
    for (auto it = registered.rbegin(); it != registered.rend() && !editor; ++it)
        if (it->Match(className, property))
            editor = it->Make();
    if (!editor) {
        if (property.Name == u"Font.Name")
            editor = std::make_unique<FontPropertyEditor>();
        else if (property.Name == u"DataSet")
            editor = std::make_unique<DataSetPropertyEditor>();
        else if (property.Name == u"DataField")
            editor = std::make_unique<DataFieldPropertyEditor>();
        else {
            switch (property.Kind) {
            case PropertyKind::Boolean:
                editor = std::make_unique<BooleanPropertyEditor>();
                break;
            case PropertyKind::Enum:
                editor = std::make_unique<EnumPropertyEditor>();
                break;
            case PropertyKind::Color:
                editor = std::make_unique<ColorPropertyEditor>();
                break;
            case PropertyKind::Text:
                editor = std::make_unique<MemoPropertyEditor>();
                break;
            case PropertyKind::Binary:
                editor = std::make_unique<BinaryPropertyEditor>();
                break;
            default:
                editor = std::make_unique<TextPropertyEditor>();
                break;
            }
        }
    }
    editor->Attach(designer, components, &property);
    return editor;
}

int RegisterComponentEditor(const QString& className, ComponentEditorFactory make)
{
    const int id = nextEditorId++;
    ComponentEditors().push_back({id, className, std::move(make)});
    return id;
}

void UnregisterComponentEditor(int id)
{
    std::erase_if(ComponentEditors(), [id](const RegisteredComponentEditor& e) { return e.Id == id; });
}

// The newest matching registration wins, not the closest class: an editor registered later for a
// base class hides an earlier one for a class derived from it. Null means that none matched.
std::unique_ptr<ComponentEditor> MakeComponentEditor(const ObjectRegistry& registry, const QString& className)
{
    const auto& registered = ComponentEditors();
    for (auto it = registered.rbegin(); it != registered.rend(); ++it)
        if (registry.InheritsFrom(className, it->ClassName))
            return it->Make();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The property grid

namespace {

// Paints the entries of a value list through the editor's OnDrawLBItem.
class ListEntryDelegate : public QStyledItemDelegate {
public:
    // The editor is not owned: it belongs to the grid, while the delegate belongs to the combo box
    // it draws for.
    ListEntryDelegate(PropertyEditor* editor, QObject* parent) : QStyledItemDelegate(parent), editor_(editor) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        editor_->OnDrawLBItem(*painter, option.rect, index.data().toString());
        painter->restore();
    }

private:
    PropertyEditor* editor_;
};

// Draws the value column and builds its input widgets. It keeps no editor pointers but finds the
// editor by the name in column 0 at each call, since Refresh replaces the editors.
class ValueDelegate : public QStyledItemDelegate {
public:
    explicit ValueDelegate(PropertyGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // An owner-drawn row has its text moved right by the height of the row, which leaves a
        // square free at the left; OnDrawItem then gets the unshifted rectangle and can paint
        // there.
        QStyleOptionViewItem shifted = option;
        PropertyEditor* editor = Editor(index);
        const bool drawn = editor && (editor->Attributes() & PropertyEditor::paOwnerDrawn);
        if (drawn)
            shifted.rect.adjust(option.rect.height(), 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
        if (drawn) {
            painter->save();
            editor->OnDrawItem(*painter, option.rect);
            painter->restore();
        }
    }

    // The widget commits through its own signals. The lambdas capture the property's name, not the
    // editor, which a refresh may have replaced by then, and box as the context ends the
    // connections together with the widget.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        PropertyEditor* editor = Editor(index);
        if (!editor)
            return nullptr;
        const int attrs = editor->Attributes();
        auto* box = new QWidget(parent);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const QString name = grid_.item(index.row(), 0)->text();
        if (attrs & PropertyEditor::paValueList) {
            auto* combo = new QComboBox(box);
            combo->setEditable(!(attrs & PropertyEditor::paReadOnly));
            QStringList values;
            editor->GetValues(values);
            combo->addItems(values);
            if (attrs & PropertyEditor::paOwnerDrawn)
                combo->setItemDelegate(new ListEntryDelegate(editor, combo));
            // A combo box that isn't editable takes this text only if the list has the same entry,
            // so GetValues of a read-only editor must offer what Value returns.
            combo->setCurrentText(editor->Value());
            layout->addWidget(combo);
            QObject::connect(combo, &QComboBox::activated, box, [this, name, combo] {
                grid_.SetValueText(name, combo->currentText());
            });
            if (combo->lineEdit())
                QObject::connect(combo->lineEdit(), &QLineEdit::editingFinished, box, [this, name, combo] {
                    grid_.SetValueText(name, combo->currentText());
                });
        } else {
            auto* line = new QLineEdit(box);
            line->setText(editor->Value());
            line->setReadOnly(attrs & PropertyEditor::paReadOnly);
            layout->addWidget(line);
            if (!(attrs & PropertyEditor::paReadOnly))
                QObject::connect(line, &QLineEdit::editingFinished, box, [this, name, line] {
                    grid_.SetValueText(name, line->text());
                });
        }
        if (attrs & PropertyEditor::paDialog) {
            auto* button = new QToolButton(box);
            button->setText(QStringLiteral("..."));
            layout->addWidget(button);
            QObject::connect(button, &QToolButton::clicked, box, [this, name] { grid_.EditProperty(name); });
        }
        return box;
    }
    // Nothing is left to do in either: createEditor has filled the widget, and SetValueText writes
    // both the object and the cell.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    PropertyEditor* Editor(const QModelIndex& index) const
    {
        QTableWidgetItem* nameItem = grid_.item(index.row(), 0);
        return nameItem ? grid_.EditorOf(nameItem->text()) : nullptr;
    }
    PropertyGrid& grid_;
};

} // namespace

PropertyGrid::PropertyGrid(ReportDesigner& designer) : QTableWidget(&designer), designer_(designer)
{
    setObjectName(QStringLiteral("PropertyGrid"));
    setColumnCount(2);
    setHorizontalHeaderLabels({DesignerText(QStringLiteral("oiProp")), DesignerText(QStringLiteral("oiValue"))});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(20);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    setItemDelegateForColumn(1, new ValueDelegate(*this));
}

PropertyGrid::~PropertyGrid() = default;

// Rebuilds the rows from the selection. Row n belongs to editors_[n], so a property is skipped
// before its row is inserted, not after, and each inserted row is matched by one push_back. The
// rows go before the editors, so no row is left whose editor is gone. refreshing_ stops a nested
// call and makes SetValueText refuse text that arrives while the rows change.
void PropertyGrid::Refresh()
{
    if (refreshing_)
        return;
    refreshing_ = true;
    const int current = currentRow();
    setRowCount(0);
    editors_.clear();
    const std::vector<Component*>& selection = designer_.Selection();
    if (!selection.empty()) {
        const ObjectRegistry& registry = designer_.TheReport().Registry();
        for (const PropertyInfo* p : registry.Properties(selection.front()->ClassName())) {
            bool everyone = true;
            for (Component* c : selection)
                everyone = everyone && registry.FindProperty(c->ClassName(), p->Name) != nullptr;
            if (!everyone)
                continue;
            std::unique_ptr<PropertyEditor> editor = MakePropertyEditor(&designer_, selection, *p);
            if (selection.size() > 1 && !(editor->Attributes() & PropertyEditor::paMultiSelect))
                continue;
            const int row = rowCount();
            insertRow(row);
            auto* name = new QTableWidgetItem(p->Name);
            name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(row, 0, name);
            QString text;
            // A value that can't be read leaves its cell empty; the row and the rest of the grid
            // still appear.
            try {
                text = editor->Value();
            } catch (const Exception&) {
            }
            auto* value = new QTableWidgetItem(text);
            value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            setItem(row, 1, value);
            editors_.push_back(std::move(editor));
        }
    }
    // The current row comes back by number, not by property, so after a change of selection it may
    // show another one. Name cells are not editable, so this opens no input widget.
    if (current >= 0 && current < rowCount())
        setCurrentCell(current, 0);
    refreshing_ = false;
}

int PropertyGrid::RowOf(const QString& property) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (item(row, 0)->text() == property)
            return row;
    return -1;
}

PropertyEditor* PropertyGrid::EditorOf(const QString& property) const
{
    const int row = RowOf(property);
    return row < 0 ? nullptr : editors_.at(size_t(row)).get();
}

QStringList PropertyGrid::PropertyNames() const
{
    QStringList names;
    for (int row = 0; row < rowCount(); ++row)
        names << item(row, 0)->text();
    return names;
}

QString PropertyGrid::ValueText(const QString& property) const
{
    const int row = RowOf(property);
    return row < 0 ? QString() : item(row, 1)->text();
}

// Takes both typed and chosen text. An Exception from the name check or from the editor ends here:
// it goes to ShowError if that hook is set, and the cell keeps its old text.
bool PropertyGrid::SetValueText(const QString& property, const QString& text)
{
    PropertyEditor* editor = EditorOf(property);
    if (!editor || refreshing_)
        return false;
    try {
        // Templates refuse a name twice or none, so the designer does not make one.
        if (property == u"Name") {
            const QString name = text.trimmed();
            Component* other = designer_.TheReport().FindObject(name);
            // Finding the edited object itself is fine, as when its name is entered unchanged.
            // With several objects selected, one name would go to all of them.
            if (name.isEmpty() || (other && other != editor->TheComponent()) || designer_.Selection().size() > 1)
                throw EReportError(DesignerText(QStringLiteral("dsNameInUse")).arg(name));
        }
        editor->SetValue(text);
    } catch (const Exception& e) {
        if (auto& show = GlobalDesignerServices().ShowError)
            show(&designer_, e.Message());
        return false;
    }
    designer_.SetModified();
    // Queued because this may run inside a signal of the input widget: Changed starts after that
    // handler has returned, and not at all if the grid is gone by then.
    QMetaObject::invokeMethod(this, [this] { designer_.Changed(); }, Qt::QueuedConnection);
    // Read back from the editor, since the value may be displayed differently from what was typed.
    if (const int row = RowOf(property); row >= 0)
        item(row, 1)->setText(editor->Value());
    return true;
}

// Works for rows whose text is read-only too, as paDialog is all it asks for. When Edit returns
// false, nothing is marked, updated or queued.
bool PropertyGrid::EditProperty(const QString& property)
{
    PropertyEditor* editor = EditorOf(property);
    if (!editor || !(editor->Attributes() & PropertyEditor::paDialog))
        return false;
    bool changed = false;
    try {
        changed = editor->Edit();
    } catch (const Exception& e) {
        if (auto& show = GlobalDesignerServices().ShowError)
            show(&designer_, e.Message());
        return false;
    }
    if (changed) {
        designer_.SetModified();
        if (const int row = RowOf(property); row >= 0)
            item(row, 1)->setText(editor->Value());
        QMetaObject::invokeMethod(this, [this] { designer_.Changed(); }, Qt::QueuedConnection);
    }
    return changed;
}

} // namespace platform::report
