#pragma once
// The designer's property grid: the published properties of the selected objects, each
// through a property editor chosen by the registered editors (the last registered that
// matches wins) or by the property's kind. A module adds its editors with
// RegisterPropertyEditor and RegisterComponentEditor.

#include "platform/report/ReportClasses.h"

#include <QTableWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace platform::report {

class DataSet;
class ReportDesigner;

// The field names of a dataset as the designer lists them: a closed dataset is opened for
// them and closed again; one that cannot be opened has none.
QStringList DesignFieldNames(DataSet& set);

class PropertyEditor {
public:
    enum Attribute : int {
        paDialog = 1,      // a button opens Edit
        paReadOnly = 2,    // the text is not typed in
        paValueList = 4,   // GetValues gives the entries of a drop-down list
        paMultiSelect = 8, // shown when several objects are selected
        paOwnerDrawn = 16, // OnDrawItem and OnDrawLBItem paint over the row and the entries
    };
    virtual ~PropertyEditor();

    // Set by the property grid before any call.
    void Attach(ReportDesigner* designer, std::vector<Component*> components, const PropertyInfo* property);

    virtual int Attributes() const;
    // The text the row shows.
    virtual QString Value() const;
    // Takes typed text; EReportError (or another Exception) for text it refuses.
    virtual void SetValue(const QString& text);
    // The entries of the value list.
    virtual void GetValues(QStringList& values) const;
    // The dialog of paDialog; true when it changed the value.
    virtual bool Edit() { return false; }
    // After the property grid's own drawing of the row's value cell and of a list entry.
    virtual void OnDrawItem(QPainter& canvas, const QRect& rect) const {}
    virtual void OnDrawLBItem(QPainter& canvas, const QRect& rect, const QString& entry) const {}

    ReportDesigner* Designer() const { return designer_; }
    Component* TheComponent() const { return components_.empty() ? nullptr : components_.front(); }
    const std::vector<Component*>& Components() const { return components_; }
    const PropertyInfo& Property() const { return *property_; }
    // The value of the first component; setting one sets all of them.
    Variant GetVariant() const;
    void SetVariant(const Variant& value);
    // The designer's parent widget for dialogs (null without designer).
    QWidget* DialogParent() const;

protected:
    // After SetVariant: the designer marks the template changed.
    void Modified() const;

private:
    ReportDesigner* designer_ = nullptr;
    std::vector<Component*> components_;
    const PropertyInfo* property_ = nullptr;
};

using PropertyEditorFactory = std::function<std::unique_ptr<PropertyEditor>()>;
// Match: the class name of the object (the registry's lineage is checked by the caller's
// predicate as it likes) and the property.
using PropertyEditorMatch = std::function<bool(const QString& className, const PropertyInfo& property)>;
// Registered editors are tried from the last one; an id to take it back.
int RegisterPropertyEditor(PropertyEditorMatch match, PropertyEditorFactory make);
void UnregisterPropertyEditor(int id);
// The editor of the property: a registered one, else the property grid's own for its kind.
std::unique_ptr<PropertyEditor> MakePropertyEditor(ReportDesigner* designer, const std::vector<Component*>& components,
                                                   const PropertyInfo& property);

// The property grid's own editors, for a module's editors to derive from.
class TextPropertyEditor : public PropertyEditor {};
class EnumPropertyEditor : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect | paReadOnly; }
};
class BooleanPropertyEditor : public EnumPropertyEditor {
public:
    void GetValues(QStringList& values) const override;
};
// Colours of the engine (0x00BBGGRR): named colours, "#RRGGBB", "none"; the colour dialog.
class ColorPropertyEditor : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect | paDialog | paOwnerDrawn; }
    void GetValues(QStringList& values) const override;
    bool Edit() override;
    void OnDrawItem(QPainter& canvas, const QRect& rect) const override;
};
// Several lines in a dialog (memo text, script, SQL).
class MemoPropertyEditor : public PropertyEditor {
public:
    int Attributes() const override { return paDialog | paReadOnly; }
    QString Value() const override;
    bool Edit() override;
};
// Font.Name: the families as a list and the font dialog over every Font.* property.
class FontPropertyEditor : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect | paDialog; }
    void GetValues(QStringList& values) const override;
    bool Edit() override;
};
// "DataSet": the report's datasets by user name; "DataField": the fields of the object's dataset.
class DataSetPropertyEditor : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect; }
    void GetValues(QStringList& values) const override;
};
class DataFieldPropertyEditor : public PropertyEditor {
public:
    int Attributes() const override { return paValueList | paMultiSelect; }
    void GetValues(QStringList& values) const override;
};
class BinaryPropertyEditor : public PropertyEditor {
public:
    int Attributes() const override { return paReadOnly; }
    QString Value() const override;
};

// A component editor opens on double-click.
class ComponentEditor {
public:
    virtual ~ComponentEditor() = default;
    // True when it changed the object.
    virtual bool Edit(Component& component, ReportDesigner* designer) = 0;
};
using ComponentEditorFactory = std::function<std::unique_ptr<ComponentEditor>()>;
// For the class and those derived from it.
int RegisterComponentEditor(const QString& className, ComponentEditorFactory make);
void UnregisterComponentEditor(int id);
std::unique_ptr<ComponentEditor> MakeComponentEditor(const ObjectRegistry& registry, const QString& className);

// The property grid: one row per property of the selection (those every selected object has,
// and with several objects only the multi-selection editors), name and value.
class PropertyGrid : public QTableWidget {
public:
    explicit PropertyGrid(ReportDesigner& designer);
    ~PropertyGrid() override;

    void Refresh();
    int RowOf(const QString& property) const;
    PropertyEditor* EditorOf(const QString& property) const;
    QStringList PropertyNames() const;
    QString ValueText(const QString& property) const;
    // Typing a text into the row; false with the message shown when it is refused.
    bool SetValueText(const QString& property, const QString& text);
    // The row's dialog button.
    bool EditProperty(const QString& property);

private:
    ReportDesigner& designer_;
    std::vector<std::unique_ptr<PropertyEditor>> editors_;
    bool refreshing_ = false;
};

} // namespace platform::report
