// Template files: our own XML (report.xsd). The writer puts each object's properties that
// differ from a new object's into attributes (texts and pictures into Property elements),
// in the registry's order, so saving what was loaded gives the same bytes. The reader takes
// files from anywhere: it refuses document types, sizes, nesting, counts and values beyond
// its limits, unknown classes and properties, before it changes the report.

#include "platform/report/Report.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace platform::report {

namespace {

const QString Namespace = QStringLiteral("urn:fotarium:report");
const QString FormatVersion = QStringLiteral("1");

// The position in this list is the FieldType value: WriteParams indexes it with the enum and
// ReadParam turns indexOf back into the enum, so "ftInteger", at index 2, stands for FieldType(2).
// The order must follow the enum, and a new type needs its name at its own index.
const QStringList FieldTypeNames = {
    QStringLiteral("ftUnknown"), QStringLiteral("ftString"), QStringLiteral("ftInteger"), QStringLiteral("ftLargeInt"),
    QStringLiteral("ftFloat"),   QStringLiteral("ftBoolean"), QStringLiteral("ftDate"),   QStringLiteral("ftTime"),
    QStringLiteral("ftDateTime"), QStringLiteral("ftBlob")};

// XML 1.0 cannot carry these characters at all; they become U+FFFD.
QString XmlSafe(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows, so they pass.
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        bool lone = false;
        // A surrogate is kept only as half of a pair. For D83D DE00 the high half at 0 finds its
        // partner and the skip below moves on to 2; a D83D followed by a letter is replaced.
        // Replacement is one for one, so the length of the text does not change.
        if (QChar::isHighSurrogate(c))
            lone = !(i + 1 < out.size() && QChar::isLowSurrogate(out[i + 1].unicode()));
        else if (QChar::isLowSurrogate(c))
            lone = !(i > 0 && QChar::isHighSurrogate(out[i - 1].unicode()));
        if (control || lone || c == 0xFFFE || c == 0xFFFF)
            out[i] = QChar(0xFFFD);
        else if (QChar::isHighSurrogate(c))
            ++i;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Writer

class TemplateWriter {
public:
    TemplateWriter(const ObjectRegistry& registry, QByteArray& out) : registry_(registry), w_(&out)
    {
        // The indentation adds whitespace between elements, which NextChild in the reader skips.
        w_.setAutoFormatting(true);
        w_.setAutoFormattingIndent(2);
    }

    void Write(const Report& report)
    {
        w_.writeStartDocument();
        w_.writeDefaultNamespace(Namespace);
        w_.writeStartElement(Namespace, QStringLiteral("Report"));
        w_.writeAttribute(QStringLiteral("Version"), FormatVersion);
        // The report is not made through the registry like the other objects, so a blank one is
        // built here to compare with. The root element also carries no Class attribute, hence the
        // false below.
        Report defaults(const_cast<ObjectRegistry*>(&registry_));
        WriteProperties(report, &defaults, false);
        for (const auto& set : report.DataSets) {
            w_.writeStartElement(Namespace, QStringLiteral("DataSet"));
            WriteProperties(*set, nullptr, true);
            // Only queries have parameters. For any other data set the reader treats a Param
            // element as unexpected, so the two sides must keep the same test.
            if (auto* query = dynamic_cast<const CustomQuery*>(set.get()))
                WriteParams(*query);
            w_.writeEndElement();
        }
        for (const auto& page : report.Pages) {
            w_.writeStartElement(Namespace, QStringLiteral("Page"));
            WriteProperties(*page, nullptr, true);
            for (const auto& band : page->Bands) {
                w_.writeStartElement(Namespace, QStringLiteral("Band"));
                WriteProperties(*band, nullptr, true);
                for (const auto& view : band->Objects) {
                    w_.writeStartElement(Namespace, QStringLiteral("View"));
                    WriteProperties(*view, nullptr, true);
                    w_.writeEndElement();
                }
                w_.writeEndElement();
            }
            w_.writeEndElement();
        }
        w_.writeEndElement();
        w_.writeEndDocument();
    }

private:
    void WriteProperties(const Component& object, const Component* defaults, bool withClass)
    {
        // Owns the blank object for the length of this call; defaults only points into it. When
        // the class is not registered or has no Create, defaults stays null and every property is
        // written.
        std::unique_ptr<Component> made;
        if (!defaults) {
            const ClassInfo* info = registry_.Find(object.ClassName());
            if (info && info->Create) {
                made = info->Create();
                defaults = made.get();
            }
        }
        if (withClass)
            w_.writeAttribute(QStringLiteral("Class"), object.ClassName());
        const std::vector<const PropertyInfo*> properties = registry_.Properties(object.ClassName());
        // Attributes must be written before anything inside the element, so long values wait here
        // until all the attributes are out.
        std::vector<std::pair<const PropertyInfo*, QString>> elements;
        for (const PropertyInfo* p : properties) {
            // Values are compared in their text form, the one that goes into the file. Two values
            // that give the same text therefore count as equal, and the property is left out.
            const QString text = PropertyText(*p, p->Get(object));
            // The name is written even when it equals the blank object's.
            const bool always = p->Name == u"Name";
            if (!always && defaults && PropertyText(*p, p->Get(*defaults)) == text)
                continue;
            if (p->Kind == PropertyKind::Text || p->Kind == PropertyKind::Binary)
                elements.emplace_back(p, text);
            else
                w_.writeAttribute(p->Name, XmlSafe(text));
        }
        for (const auto& [p, text] : elements) {
            w_.writeStartElement(Namespace, QStringLiteral("Property"));
            w_.writeAttribute(QStringLiteral("Name"), p->Name);
            // A carriage return in element text would come back as a line feed.
            const QStringList parts = XmlSafe(text).split(u'\r');
            // The text is cut at each carriage return and the pieces are joined by a character
            // reference: "a", CR, LF, "b" becomes "a", the reference, then LF and "b". The reader
            // gets it back as a plain character, so the ban on entity references in Scan does not
            // touch it.
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i > 0)
                    w_.writeEntityReference(QStringLiteral("#13"));
                w_.writeCharacters(parts[i]);
            }
            w_.writeEndElement();
        }
    }

    void WriteParams(const CustomQuery& query)
    {
        for (const QueryParam& p : query.Params) {
            w_.writeStartElement(Namespace, QStringLiteral("Param"));
            w_.writeAttribute(QStringLiteral("Name"), p.Name);
            // Unknown is expressed by leaving the attribute out, as are an empty expression and an
            // empty or null value below.
            if (p.DataType != FieldType::Unknown)
                w_.writeAttribute(QStringLiteral("DataType"), FieldTypeNames[int(p.DataType)]);
            if (!p.Expression.isEmpty())
                w_.writeAttribute(QStringLiteral("Expression"), XmlSafe(p.Expression));
            // The value goes out as a string whatever its type; ReadParam turns it back with the
            // help of DataType.
            if (!p.Value.IsEmpty() && !p.Value.IsNull())
                w_.writeAttribute(QStringLiteral("Value"), XmlSafe(p.Value.ChangeType(VT_BSTR).AsString()));
            w_.writeEndElement();
        }
    }

    const ObjectRegistry& registry_;
    QXmlStreamWriter w_;
};

// ---------------------------------------------------------------------------------------
// Reader

class TemplateReader {
public:
    // The registry and the limits are held by reference and must outlive the reader. The source
    // name serves only the messages. An instance reads one file, since the names and the root flag
    // it gathers are never reset.
    TemplateReader(const ObjectRegistry& registry, const TemplateLimits& limits, const QString& source)
        : registry_(registry), limits_(limits), source_(source)
    {
    }

    void Read(const QByteArray& bytes, Report& report)
    {
        if (bytes.size() > limits_.MaxFileSize)
            Fail(QStringLiteral("the file is larger than %1 bytes").arg(limits_.MaxFileSize), 0);
        // The bytes are parsed twice. This pass builds nothing, so the second one, which creates
        // objects, only runs on input that is well formed and within the limits on depth, elements
        // and attributes.
        Scan(bytes);
        QXmlStreamReader x(bytes);
        x.setNamespaceProcessing(true);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                // ReadReport consumes everything up to the root's end tag, so a start element seen
                // in this loop is a root and never a nested element.
                if (x.namespaceUri() != Namespace || x.name() != u"Report")
                    Fail(QStringLiteral("this is no report template of this program"), x.lineNumber());
                ReadReport(x, report);
            }
        }
        if (x.hasError())
            Fail(x.errorString(), x.lineNumber());
        if (!seenRoot_)
            Fail(QStringLiteral("the file holds no report"), 0);
    }

private:
    [[noreturn]] void Fail(const QString& reason, qint64 line) const
    {
        const QString what = source_.isEmpty() ? QStringLiteral("the report template")
                                               : QStringLiteral("the report template \"%1\"").arg(source_);
        throw EReportError(line > 0 ? QStringLiteral("Cannot read %1: %2 (line %3)").arg(what, reason).arg(line)
                                    : QStringLiteral("Cannot read %1: %2").arg(what, reason));
    }

    // Well-formedness and the limits, before anything is built.
    void Scan(const QByteArray& bytes)
    {
        QXmlStreamReader x(bytes);
        int depth = 0, elements = 0;
        while (!x.atEnd()) {
            switch (x.readNext()) {
            // With no document type a file cannot declare entities of its own, so its text cannot
            // expand far beyond the size already checked.
            case QXmlStreamReader::DTD:
                Fail(QStringLiteral("document type declarations are not allowed"), x.lineNumber());
            case QXmlStreamReader::EntityReference:
                Fail(QStringLiteral("entity references are not allowed"), x.lineNumber());
            case QXmlStreamReader::StartElement:
                // The root counts as level 1. The deepest thing the writer produces is Report,
                // Page, Band, View, Property, which is 5 levels, so a lower limit would refuse
                // saved templates.
                if (++depth > limits_.MaxDepth)
                    Fail(QStringLiteral("the elements are nested deeper than %1 levels").arg(limits_.MaxDepth), x.lineNumber());
                // Every element counts here, Property and Param included, not just those that
                // become objects. Unlike the depth, this number never goes down.
                if (++elements > limits_.MaxObjects)
                    Fail(QStringLiteral("more than %1 objects").arg(limits_.MaxObjects), x.lineNumber());
                if (x.attributes().size() > limits_.MaxAttributes)
                    Fail(QStringLiteral("more than %1 attributes on one element").arg(limits_.MaxAttributes), x.lineNumber());
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
            }
        }
        // The loop also ends at the first parse error, so only this check tells a broken or
        // cut-off file from a complete one.
        if (x.hasError())
            Fail(x.errorString(), x.lineNumber());
    }

    // Names are unique over the whole file, across data sets, pages, bands and views, and
    // regardless of case: "Memo1" and "memo1" collide. Objects without a name may repeat, and the
    // report's own name is not entered. Call it after the attributes are read, because they supply
    // the name.
    void CheckName(const Component& object, qint64 line)
    {
        if (object.Name.isEmpty())
            return;
        const QString key = object.Name.toLower();
        if (names_.contains(key))
            Fail(QStringLiteral("the name \"%1\" is used twice").arg(object.Name), line);
        names_.insert(key);
    }

    // The attributes but those listed as the element's own.
    void ReadAttributes(QXmlStreamReader& x, Component& object, const QStringList& own)
    {
        for (const QXmlStreamAttribute& a : x.attributes()) {
            const QString name = a.name().toString();
            // Attributes with a foreign namespace prefix are passed over without an error. The
            // element's own ones, such as Class, are not properties and would fail the lookup
            // below.
            if (!a.namespaceUri().isEmpty() || own.contains(name))
                continue;
            const PropertyInfo* p = registry_.FindProperty(object.ClassName(), name);
            // Each property has one permitted form. Text and Binary must come as Property
            // elements, and here they are refused like unknown names; ReadPropertyElement does the
            // reverse.
            if (!p || p->Kind == PropertyKind::Text || p->Kind == PropertyKind::Binary)
                Fail(QStringLiteral("unknown property \"%1\" of %2").arg(name.left(80), object.ClassName()), x.lineNumber());
            SetProperty(x, object, *p, a.value().toString());
        }
    }

    void SetProperty(QXmlStreamReader& x, Component& object, const PropertyInfo& p, const QString& text)
    {
        // Conversion and the setter may both throw. Their errors are given the object and the line
        // here; an object whose Name attribute has not been read yet is shown by its class.
        try {
            p.Set(object, PropertyFromText(p, text));
        } catch (const Exception& e) {
            Fail(QStringLiteral("%1: %2").arg(object.Name.isEmpty() ? object.ClassName() : object.Name, e.Message()),
                 x.lineNumber());
        }
    }

    void ReadPropertyElement(QXmlStreamReader& x, Component& object)
    {
        const QString name = x.attributes().value(QStringLiteral("Name")).toString();
        const PropertyInfo* p = registry_.FindProperty(object.ClassName(), name);
        if (!p || (p->Kind != PropertyKind::Text && p->Kind != PropertyKind::Binary))
            Fail(QStringLiteral("unknown property \"%1\" of %2").arg(name.left(80), object.ClassName()), x.lineNumber());
        // Reading the text moves the reader to the end tag, so the line is taken first and an
        // overlong text is reported where it starts.
        const qint64 line = x.lineNumber();
        // A child element inside the text raises a reader error, which the next check turns into a
        // failure.
        const QString text = x.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (x.hasError())
            Fail(x.errorString(), x.lineNumber());
        // Only Text has a length limit of its own, counted in UTF-16 units; Binary is bounded by
        // the file size.
        if (p->Kind == PropertyKind::Text && text.size() > limits_.MaxTextLength)
            Fail(QStringLiteral("property %1 is longer than %2 characters").arg(name).arg(limits_.MaxTextLength), line);
        SetProperty(x, object, *p, text);
    }

    // Creates the object that the Class attribute names and hands ownership to the caller. A
    // missing attribute gives an empty name, which goes through the same lookup.
    std::unique_ptr<Component> Make(QXmlStreamReader& x, ComponentKind kind)
    {
        const QString cls = x.attributes().value(QStringLiteral("Class")).toString();
        const ClassInfo* info = registry_.Find(cls);
        if (!info)
            Fail(QStringLiteral("unknown object class \"%1\"").arg(cls.left(80)), x.lineNumber());
        if (!info->Create || info->Kind != kind)
            Fail(QStringLiteral("class \"%1\" cannot stand here").arg(cls), x.lineNumber());
        std::unique_ptr<Component> object = info->Create();
        // The callers static_cast the result to the type that belongs to the kind, so the object
        // itself is asked too, not just its registration. A wrong kind getting through would make
        // that cast undefined behaviour.
        if (object->Kind() != kind)
            Fail(QStringLiteral("class \"%1\" cannot stand here").arg(cls), x.lineNumber());
        return object;
    }

    [[noreturn]] void Unexpected(QXmlStreamReader& x, const QString& in)
    {
        Fail(QStringLiteral("unexpected element <%1> in <%2>").arg(x.name().toString().left(80), in), x.lineNumber());
    }

    // The next child element of the current one; false at its end. Only whitespace may
    // stand between elements.
    bool NextChild(QXmlStreamReader& x, const QString& in)
    {
        // Any end tag met here is taken for the end of the parent. Whoever handles a child must
        // therefore read it through to its own end tag before calling again, or the parent's loop
        // would stop too early. Comments and processing instructions are skipped.
        while (!x.atEnd()) {
            switch (x.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                if (!x.isWhitespace())
                    Fail(QStringLiteral("unexpected text in <%1>").arg(in), x.lineNumber());
                break;
            case QXmlStreamReader::Invalid:
                Fail(x.errorString(), x.lineNumber());
            default:
                break;
            }
        }
        return false;
    }

    void ReadReport(QXmlStreamReader& x, Report& report)
    {
        if (seenRoot_)
            Fail(QStringLiteral("more than one report"), x.lineNumber());
        seenRoot_ = true;
        // The match is exact: "1" is accepted, while "1.0" or a missing attribute is refused.
        if (x.attributes().value(QStringLiteral("Version")) != FormatVersion)
            Fail(QStringLiteral("version \"%1\" of the format is not known")
                     .arg(x.attributes().value(QStringLiteral("Version")).toString().left(20)),
                 x.lineNumber());
        // Attributes belong to the current start tag and are gone after the next token, so here
        // and in the other readers they are read before the first NextChild.
        ReadAttributes(x, report, {QStringLiteral("Version")});
        while (NextChild(x, QStringLiteral("Report"))) {
            if (x.namespaceUri() != Namespace)
                Unexpected(x, QStringLiteral("Report"));
            if (x.name() == u"Property") {
                ReadPropertyElement(x, report);
            } else if (x.name() == u"DataSet") {
                std::unique_ptr<Component> made = Make(x, ComponentKind::DataSet);
                // Make has checked the kind, so the cast holds. Ownership passes straight from one
                // pointer to the other, and the object is freed if a later step throws.
                std::unique_ptr<DataSet> set(static_cast<DataSet*>(made.release()));
                ReadDataSet(x, *set);
                // A data set is checked after its children, so a duplicate name is reported at its
                // end tag; pages, bands and views are checked before theirs.
                CheckName(*set, x.lineNumber());
                report.DataSets.push_back(std::move(set));
            } else if (x.name() == u"Page") {
                std::unique_ptr<Component> made = Make(x, ComponentKind::Page);
                std::unique_ptr<ReportPage> page(static_cast<ReportPage*>(made.release()));
                ReadAttributes(x, *page, {QStringLiteral("Class")});
                CheckName(*page, x.lineNumber());
                ReadPage(x, *page);
                report.Pages.push_back(std::move(page));
            } else {
                Unexpected(x, QStringLiteral("Report"));
            }
        }
        if (x.hasError())
            Fail(x.errorString(), x.lineNumber());
    }

    void ReadDataSet(QXmlStreamReader& x, DataSet& set)
    {
        ReadAttributes(x, set, {QStringLiteral("Class")});
        auto* query = dynamic_cast<CustomQuery*>(&set);
        // The parameters are held back until the end of the element. They can only be matched once
        // the statement is set, and a file may place Param before the Property that holds it.
        std::vector<QueryParam> params;
        while (NextChild(x, QStringLiteral("DataSet"))) {
            if (x.namespaceUri() == Namespace && x.name() == u"Property") {
                ReadPropertyElement(x, set);
            } else if (x.namespaceUri() == Namespace && x.name() == u"Param" && query) {
                params.push_back(ReadParam(x));
            } else {
                Unexpected(x, QStringLiteral("DataSet"));
            }
        }
        if (x.hasError())
            Fail(x.errorString(), x.lineNumber());
        if (query) {
            // The statement named the parameters; the template gives their settings.
            for (QueryParam& p : params) {
                // The whole parameter is replaced, so settings the file leaves out get the value
                // of a new QueryParam. When a file lists the same name twice, the later one wins.
                QueryParam* target = query->FindParam(p.Name);
                if (!target)
                    Fail(QStringLiteral("parameter \"%1\" is not used by the statement of %2").arg(p.Name.left(80), set.Name),
                         x.lineNumber());
                *target = std::move(p);
            }
        }
    }

    QueryParam ReadParam(QXmlStreamReader& x)
    {
        QueryParam p;
        for (const QXmlStreamAttribute& a : x.attributes()) {
            const QString name = a.name().toString(), value = a.value().toString();
            // Applies to each attribute of the parameter by itself, in UTF-16 units.
            if (value.size() > 4096)
                Fail(QStringLiteral("parameter attribute %1 is too long").arg(name.left(80)), x.lineNumber());
            if (name == u"Name") {
                p.Name = value;
            } else if (name == u"DataType") {
                // indexOf gives -1 for a name not in the list, and "ftFloat" gives 4, which
                // becomes FieldType(4). The comparison is case-sensitive.
                const int type = int(FieldTypeNames.indexOf(value));
                if (type < 0)
                    Fail(QStringLiteral("unknown data type \"%1\"").arg(value.left(80)), x.lineNumber());
                p.DataType = FieldType(type);
            } else if (name == u"Expression") {
                p.Expression = value;
            } else if (name == u"Value") {
                p.Value = Variant(value);
            } else {
                Fail(QStringLiteral("unknown parameter attribute \"%1\"").arg(name.left(80)), x.lineNumber());
            }
        }
        if (p.Name.isEmpty())
            Fail(QStringLiteral("a parameter without name"), x.lineNumber());
        try {
            // Converted only after the loop, because Value may stand before DataType in the file
            // and its type would not be known yet.
            p.Value = ConvertToFieldType(p.Value, p.DataType);
        } catch (const Exception& e) {
            Fail(QStringLiteral("value of parameter %1: %2").arg(p.Name, e.Message()), x.lineNumber());
        }
        // A Param must be empty. This call also consumes its end tag, which the loop in
        // ReadDataSet relies on.
        if (NextChild(x, QStringLiteral("Param")))
            Unexpected(x, QStringLiteral("Param"));
        return p;
    }

    void ReadPage(QXmlStreamReader& x, ReportPage& page)
    {
        while (NextChild(x, QStringLiteral("Page"))) {
            // Only bands may stand in a page, so all of a page's properties have to come as
            // attributes. The same holds for a band, which accepts only views.
            if (x.namespaceUri() != Namespace || x.name() != u"Band")
                Unexpected(x, QStringLiteral("Page"));
            std::unique_ptr<Component> made = Make(x, ComponentKind::Band);
            std::unique_ptr<Band> band(static_cast<Band*>(made.release()));
            ReadAttributes(x, *band, {QStringLiteral("Class")});
            CheckName(*band, x.lineNumber());
            ReadBand(x, *band);
            // Bands, like views and pages, are added in file order, the order in which the writer
            // puts them out again.
            page.Bands.push_back(std::move(band));
        }
        if (x.hasError())
            Fail(x.errorString(), x.lineNumber());
    }

    void ReadBand(QXmlStreamReader& x, Band& band)
    {
        while (NextChild(x, QStringLiteral("Band"))) {
            if (x.namespaceUri() != Namespace || x.name() != u"View")
                Unexpected(x, QStringLiteral("Band"));
            std::unique_ptr<Component> made = Make(x, ComponentKind::View);
            std::unique_ptr<View> view(static_cast<View*>(made.release()));
            ReadAttributes(x, *view, {QStringLiteral("Class")});
            CheckName(*view, x.lineNumber());
            // Runs even for a view without Property elements, because it consumes the view's end
            // tag.
            while (NextChild(x, QStringLiteral("View"))) {
                if (x.namespaceUri() != Namespace || x.name() != u"Property")
                    Unexpected(x, QStringLiteral("View"));
                ReadPropertyElement(x, *view);
            }
            if (x.hasError())
                Fail(x.errorString(), x.lineNumber());
            band.Objects.push_back(std::move(view));
        }
        if (x.hasError())
            Fail(x.errorString(), x.lineNumber());
    }

    const ObjectRegistry& registry_;
    const TemplateLimits& limits_;
    QString source_;
    // Lower-cased names of the objects read so far; see CheckName.
    QSet<QString> names_;
    bool seenRoot_ = false;
};

} // namespace

// Writes the design only: properties, data sets and pages. The prepared pages are not part of a
// template. The registry must be set.
QByteArray Report::SaveToBytes() const
{
    QByteArray out;
    TemplateWriter(*registry_, out).Write(*this);
    return out;
}

void Report::SaveToFile(const QString& fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target on commit. If opening, writing
    // or committing fails, the existing template stays as it was.
    QSaveFile file(fileName);
    const QByteArray bytes = SaveToBytes();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EReportError(QStringLiteral("Cannot write the report template \"%1\": %2").arg(fileName, file.errorString()));
}

void Report::LoadFromBytes(const QByteArray& bytes, const QString& sourceName)
{
    // Everything is read into a separate report. If Read throws, this one has not been touched.
    Report fresh(registry_);
    // The current main data set serves as the starting value, so a template that does not give one
    // keeps it.
    fresh.MainDataSetName = MainDataSetName;
    TemplateReader(*registry_, ReaderLimits, sourceName).Read(bytes, fresh);
    // From here on nothing is parsed any more. Each report property a template can hold has to be
    // copied in this block; one left out would be read and then lost with the temporary report.
    Pages = std::move(fresh.Pages);
    DataSets = std::move(fresh.DataSets);
    Name = fresh.Name;
    ScriptText = fresh.ScriptText;
    OnStartReport = fresh.OnStartReport;
    MainDataSetName = fresh.MainDataSetName;
    DoublePass = fresh.DoublePass;
    // The prepared pages came from the previous template and no longer match.
    prepared_.Clear();
    fileName_ = sourceName;
}

void Report::LoadFromFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        throw EReportError(QStringLiteral("Cannot read the report template \"%1\": the file does not exist").arg(fileName));
    // Refuses an oversized file before any of it is read into memory.
    if (info.size() > ReaderLimits.MaxFileSize)
        throw EReportError(QStringLiteral("Cannot read the report template \"%1\": the file is larger than %2 bytes")
                               .arg(fileName)
                               .arg(ReaderLimits.MaxFileSize));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("Cannot read the report template \"%1\": %2").arg(fileName, file.errorString()));
    // One byte beyond the limit is asked for. If the file has grown since the size check, Read
    // sees limit + 1 bytes and refuses it, instead of parsing a cut-off copy.
    LoadFromBytes(file.read(ReaderLimits.MaxFileSize + 1), fileName);
}

} // namespace platform::report
