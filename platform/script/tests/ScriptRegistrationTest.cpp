// What the report module and the design processors register, with their declarations as
// they give them, and how their calls arrive.

#include "platform/script/tests/ScriptDesignHost.h"
#include "platform/script/tests/ScriptTestSupport.h"

#include <gtest/gtest.h>

using namespace scripttest;

namespace {

// gtest prints a mismatch between std::string values as readable text.
std::string S(const QString& s)
{
    return s.toStdString();
}

} // namespace

TEST(ScriptRegistration, DesignClassesBuildTheOutputTree)
{
    ScriptEngine engine;
    DesignHost host;
    host.FillInput(3);
    host.Record = true;
    host.Register(engine);
    QString out;
    // The output handlers keep a reference to out, so it has to live as long as scripts run on
    // this engine. Execute is called directly and not through RunProgram, so a script error leaves
    // the test as an exception instead of turning into text in out.
    AddOutput(engine, out);
    engine.Execute(QStringLiteral(R"(var it, child: TKorXMLItem;
    st: TOvdStyle;
begin
  it := xmlOutput.Add;
  it.SetAttributes('kind', 'page');
  with it.Add do
  begin
    SetAttributes('x', '10');
    Add.SetAttributes('deep', 'yes');
  end;
  WriteLn(xmlInput.Items(1).GetAttributes('title'));
  WriteLn('[' + xmlInput.Items(0).GetAttributes('missing') + ']');
  child := xmlInput.Items(99);
  WriteLn(Assigned(child));
  WriteLn(it.Items(0).Root.GetAttributes('title') = '');
  st := Styles.Add('head');
  st.FontSize := '14pt';
  st.Opacity := 50;
  Styles.Add('body').FontColor := '$00FF00';
  WriteLn(Styles.ItemCount);
  WriteLn(Styles.ItemName(1) + ' ' + st.FontSize + ' ' + IntToStr(st.Opacity));
  Styles.Delete(0);
  WriteLn(Styles.ItemName(0));
  Styles.UseStyle := True;
  WriteLn(Styles.UseStyle);
  Styles.Clear;
  WriteLn(IntToStr(Styles.ItemCount) + ' ' + BoolToStr(Styles.UseStyle, True));
  Warning('check');
end.)"));
    // A missing attribute reads as empty text, and an item that does not exist as an unassigned
    // object. Style positions count from 0: ItemName(1) is body, and after Delete(0) body has
    // moved to position 0. The variable st still refers to head after body was added, hence 14pt
    // and 50. Clear also switches UseStyle off. TRUE and False differ in case because WriteLn
    // prints a Boolean in capitals while BoolToStr returns its own text.
    EXPECT_EQ(S(out), "Picture 2\n[]\nFALSE\nTRUE\n2\nbody 14pt 50\nbody\nTRUE\n0 False\n");
    // The with statement must evaluate it.Add once and keep that item as its target. Were it
    // evaluated for each statement, x and deep would land in two sibling items instead of one
    // inside the other.
    EXPECT_EQ(S(host.Output->Text()),
              "<orvelina-design><item kind=\"page\"><item x=\"10\"><item deep=\"yes\"/></item></item></orvelina-design>");
    // The script's Warning call arrives at the host as a message with its severity in front.
    EXPECT_EQ(host.Messages, QStringList{QStringLiteral("Warning: check")});
    // Calls arrive upper-cased with their arguments; the procedure with a result type runs.
    EXPECT_TRUE(host.Calls.contains(QStringLiteral("TKorXMLItem.SETATTRIBUTES(kind,page)")));
    // The call reaches the host although no such item exists; the script learns of it through
    // Assigned.
    EXPECT_TRUE(host.Calls.contains(QStringLiteral("TKorXMLItem.ITEMS(99)")));
    // Method calls and property assignments are recorded in the same form, so Styles.Add and the
    // assignment to st.FontSize look alike here.
    EXPECT_TRUE(host.Calls.contains(QStringLiteral("TOvdStyles.ADD(head)")));
    EXPECT_TRUE(host.Calls.contains(QStringLiteral("TOvdStyle.FONTSIZE(14pt)")));
    // The stray parenthesis and the other letter case of the result type are kept apart.
    const ScriptClass* item = engine.FindClass(QStringLiteral("tkorxmlitem"));
    ASSERT_TRUE(item);
    // The checks below address methods by position, so adding or reordering declarations of this
    // class means adjusting the indexes.
    ASSERT_EQ(item->Methods().size(), 6u);
    EXPECT_EQ(S(item->Methods()[3].ResultType), "TKorXMlItem");
    // A declaration can be a procedure and still carry a result type. Neither is derived from the
    // other, so both are checked.
    EXPECT_EQ(item->Methods()[5].RoutineKind, ScriptDeclaration::Kind::Procedure);
    EXPECT_EQ(S(item->Methods()[5].ResultType), "String");
}

TEST(ScriptRegistration, MapViewMethodsAndCaptionConstructor)
{
    // The C++ object behind a script's TKorCaption. The script creates it, so it is held by shared
    // pointers and not by a variable of the test.
    struct Caption {
        QString Text;
    };
    struct MapView {
        QStringList Calls;
        // Elements are untyped, so a reader has to cast back to Caption. The shared pointer still
        // destroys the object as a Caption, because make_shared fixed the deleter when it was
        // created.
        std::vector<std::shared_ptr<void>> Captions;
    } map;
    // The engine is declared after map because it holds a plain pointer to it and its handler
    // captures it by reference; locals are destroyed in reverse order, so map goes last.
    ScriptEngine engine;
    // One handler serves the whole class. It tells constructor, property and method calls apart by
    // CallKind and by Name, which arrives in capitals however the script spells it.
    ScriptClass& caption = engine.AddClass(QStringLiteral("TKorCaption"), QStringLiteral("TKorCaption"), [](ScriptCall& call) -> Variant {
        // The constructor has to return before Instance is used below, since the object is only
        // made here. Passing a shared pointer to ObjectRef lets the script's variable own it.
        if (call.CallKind == ScriptCall::Kind::Constructor && call.Name == QLatin1String("CREATE"))
            return call.Engine.ObjectRef(*call.Class, std::make_shared<Caption>());
        auto* c = static_cast<Caption*>(call.Instance);
        if (call.Name == QLatin1String("TEXT")) {
            // Reading and writing arrive under the same name, and only CallKind tells them apart.
            // A write stores Args[0] first and then falls through to the return used for reads.
            if (call.CallKind == ScriptCall::Kind::SetProperty)
                c->Text = call.Args[0].AsString();
            return Variant(c->Text);
        }
        return Variant(int32_t(0));
    });
    caption.AddConstructor(QStringLiteral("constructor Create"));
    caption.AddProperty(QStringLiteral("Text"), QStringLiteral("String"));
    ScriptClass& view = engine.AddClass(QStringLiteral("TKorMapView"), QStringLiteral("TfrxView"), [&map](ScriptCall& call) -> Variant {
        QStringList args;
        for (const Variant& a : call.Args) {
            // ObjectOf is true only for arguments that hold an object, so numbers take the other
            // branch and are recorded as text.
            ScriptObject o;
            if (ScriptEngine::ObjectOf(a, o)) {
                // A plain pointer would not be enough here: the script's variable c can give up
                // its reference once the program has ended, and the list must keep the caption
                // alive.
                map.Captions.push_back(ScriptEngine::SharedInstanceOf(a)); // taken over by the list
                // The cast relies on TKorCaption being the only object type among the parameters
                // declared below. A method taking another class would need a check first.
                args << static_cast<Caption*>(o.Instance)->Text;
            } else {
                args << a.AsString();
            }
        }
        map.Calls << call.Name + u'(' + args.join(u',') + u')';
        return Variant(int32_t(0));
    });
    view.AddMethod(QStringLiteral("procedure IncludeCoordinate(Latidute: Double; Longitude: Double)"));
    view.AddMethod(QStringLiteral("procedure DrawCoordinate(Latidute: Double; Longitude: Double; Caption: TKorCaption)"));
    view.AddMethod(QStringLiteral("procedure ResetIncludedCoordinates"));
    view.AddMethod(QStringLiteral("procedure ResetCoordinatesToDraw"));
    // The plain pointer leaves ownership with the test, unlike the captions, which are shared.
    engine.AddObject(QStringLiteral("KorMapView1"), engine.ObjectRef(view, static_cast<void*>(&map)));
    engine.Execute(QStringLiteral(R"(var c: TKorCaption;
begin
  KorMapView1.IncludeCoordinate(48.5, 11.25);
  c := TKorCaption.Create;
  c.Text := 'Gipfel';
  KorMapView1.DrawCoordinate(47.25, 10, c);
  KorMapView1.ResetIncludedCoordinates;
  KorMapView1.resetcoordinatestodraw;
end.)"));
    // The integer 10 passed for a Double is recorded as 10, without decimals. Methods called
    // without parentheses give an empty argument list, and the last one, written in small letters
    // by the script, arrives in capitals like the rest.
    EXPECT_EQ(map.Calls, (QStringList{QStringLiteral("INCLUDECOORDINATE(48.5,11.25)"),
                                      QStringLiteral("DRAWCOORDINATE(47.25,10,Gipfel)"),
                                      QStringLiteral("RESETINCLUDEDCOORDINATES()"),
                                      QStringLiteral("RESETCOORDINATESTODRAW()")}));
    // The caption outlives the script's reference: the map view holds it.
    ASSERT_EQ(map.Captions.size(), 1u);
    EXPECT_EQ(S(static_cast<Caption*>(map.Captions[0].get())->Text), "Gipfel");
    // Parameter names are kept as written.
    EXPECT_EQ(S(engine.FindClass(QStringLiteral("TKorMapView"))->Methods()[0].Params[0].Name), "Latidute");
    // The registration module going away takes its classes along.
    engine.RemoveClass(QStringLiteral("TKorCaption"));
    EXPECT_FALSE(engine.FindClass(QStringLiteral("TKorCaption")));
    EXPECT_THROW(engine.Compile(QStringLiteral("var c: TKorCaption; begin end.")), EScriptError);
}

TEST(ScriptRegistration, ReportDatasetsAnswerTheirInnerObjects)
{
    struct Table {
        // Stands behind both the outer table object and its inner TADOTable, so TableName answers
        // PresentationItems through two steps of property access.
        QString Name = QStringLiteral("PresentationItems");
    } table;
    int executed = 0;
    ScriptEngine engine;
    // The handler of TReportDBTable uses this reference later, after further classes were added.
    // AddClass therefore has to keep its classes at fixed addresses.
    ScriptClass& adoTable = engine.AddClass(QStringLiteral("TADOTable"), QStringLiteral("TObject"), [](ScriptCall& call) -> Variant {
        if (call.Name == QLatin1String("TABLENAME"))
            return Variant(static_cast<Table*>(call.Instance)->Name);
        return Variant(int32_t(0));
    });
    adoTable.AddProperty(QStringLiteral("TableName"), QStringLiteral("String"), true);
    ScriptClass& dbTable = engine.AddClass(QStringLiteral("TReportDBTable"), QStringLiteral("TfrxCustomTable"), [&](ScriptCall& call) -> Variant {
        // Answering an object reference together with its class is what lets the script go on with
        // .TableName after .Table.
        if (call.CallKind == ScriptCall::Kind::GetProperty && call.Name == QLatin1String("TABLE"))
            return call.Engine.ObjectRef(adoTable, static_cast<void*>(&table));
        // Tag has no branch of its own and ends up here, which gives the 0 in the expected output.
        return Variant(int32_t(0));
    });
    dbTable.AddProperty(QStringLiteral("Table"), QStringLiteral("TADOTable"), true);
    dbTable.AddProperty(QStringLiteral("Tag"), QStringLiteral("Integer"));
    ScriptClass& dbQuery = engine.AddClass(QStringLiteral("TReportDBQuery"), QStringLiteral("TfrxCustomQuery"), [&](ScriptCall& call) -> Variant {
        if (call.CallKind == ScriptCall::Kind::Method && call.Name == QLatin1String("EXECSQL"))
            ++executed;
        // The property is declared as TADOQuery, a class this test does not add, and the handler
        // answers plain text. WriteLn prints the value it was given, whatever type was declared.
        if (call.CallKind == ScriptCall::Kind::GetProperty && call.Name == QLatin1String("QUERY"))
            return Variant(QStringLiteral("the query"));
        return Variant(int32_t(0));
    });
    dbQuery.AddMethod(QStringLiteral("procedure ExecSQL"));
    dbQuery.AddProperty(QStringLiteral("Query"), QStringLiteral("TADOQuery"), true);
    engine.AddObject(QStringLiteral("PresentationItems"), engine.ObjectRef(dbTable, static_cast<void*>(&table)));
    engine.AddObject(QStringLiteral("ReportDBQuery1"), engine.ObjectRef(dbQuery, static_cast<void*>(&table)));
    QString out = RunProgram(engine, QStringLiteral(R"(begin
  WriteLn(PresentationItems.Table.TableName);
  WriteLn(PresentationItems.Tag);
  ReportDBQuery1.ExecSQL;
  ReportDBQuery1.ExecSQL;
  WriteLn(ReportDBQuery1.Query);
end.)"));
    EXPECT_EQ(S(out), "PresentationItems\n0\nthe query\n");
    EXPECT_EQ(executed, 2);
    // Read-only properties refuse assignment before the script runs.
    ScriptEngine again;
    try {
        engine.Compile(QStringLiteral("begin\n  PresentationItems.Table := nil;\nend."));
        FAIL() << "compiled";
    } catch (const EScriptError& e) {
        EXPECT_EQ(e.ErrorKind(), EScriptError::Kind::Compile);
        EXPECT_EQ(e.Line(), 2);
    }
}

TEST(ScriptRegistration, AlbumFunctionsWarningsAndVariables)
{
    ScriptEngine engine;
    QStringList called;
    // One handler is shared by four functions and picks the answer by name. The comparison ignores
    // case because the name arrives in capitals. The two description functions fall through to an
    // empty text.
    ScriptHandler album = [&](ScriptCall& call) -> Variant {
        called << call.Name;
        if (call.Name.compare(QLatin1String("AlbumName"), Qt::CaseInsensitive) == 0)
            return Variant(QStringLiteral("Alpen"));
        if (call.Name.compare(QLatin1String("PresentationName"), Qt::CaseInsensitive) == 0)
            return Variant(QStringLiteral("Sommer"));
        return Variant(QString());
    };
    engine.AddFunction(QStringLiteral("function AlbumName:String"), album, QStringLiteral("Album"));
    engine.AddFunction(QStringLiteral("function AlbumDesc:String"), album, QStringLiteral("Album"));
    engine.AddFunction(QStringLiteral("function PresentationName:String"), album, QStringLiteral("Album"));
    engine.AddFunction(QStringLiteral("function PresentationDesc:String"), album, QStringLiteral("Album"));
    AddDesignVariables(engine, 2, 1);
    // The count covers just the functions added above, so neither built-in routines nor the design
    // variables may appear in this list.
    ASSERT_EQ(engine.Functions().size(), 4u);
    EXPECT_EQ(S(engine.Functions()[0].Category), "Album");
    // Memo texts are single expressions.
    EXPECT_EQ(S(engine.Evaluate(QStringLiteral("albumname + ' / ' + PresentationName")).AsString()), "Alpen / Sommer");
    EXPECT_EQ(S(engine.Evaluate(QStringLiteral("'[' + AlbumDesc + ']'")).AsString()), "[]");
    // mmX is 12 in this setup, so doubling it gives 24.
    EXPECT_EQ(engine.Evaluate(QStringLiteral("mmX * 2")).AsInteger(), 24);
    EXPECT_EQ(S(engine.Evaluate(QStringLiteral("outputModule")).AsString()), "print");
    EXPECT_TRUE(engine.Evaluate(QStringLiteral("hasCover")).AsBoolean());
    // Each function was called once per use, from left to right. PresentationDesc is registered
    // but no expression uses it, so it must not appear.
    EXPECT_EQ(called, (QStringList{"ALBUMNAME", "PRESENTATIONNAME", "ALBUMDESC"}));
    // A program's globals and routines are seen by later expressions and calls.
    engine.Execute(QStringLiteral(R"(var Total: Integer;
function Twice(x: Integer): Integer; begin Result := 2 * x; end;
procedure Bump(var x: Integer; by: Integer); begin x := x + by; Total := Total + by; end;
begin Total := 40; end.)"));
    // Total kept its 40 after the program ended, so this is 2 * 40 + 1 = 81.
    EXPECT_EQ(engine.Evaluate(QStringLiteral("Twice(Total) + 1")).AsInteger(), 81);
    std::vector<Variant> args{Variant(int32_t(5)), Variant(int32_t(2))};
    engine.Call(QStringLiteral("bump"), args);
    // Call writes var parameters back into the vector: 5 + 2 = 7. The same call raised the global
    // Total from 40 to 42, which the next check reads.
    EXPECT_EQ(args[0].AsInteger(), 7);
    EXPECT_EQ(engine.Variable(QStringLiteral("TOTAL")).AsInteger(), 42);
}

TEST(ScriptRegistration, ClearedEngineIsRegisteredAgainBetweenRuns)
{
    ScriptEngine engine;
    DesignHost first;
    first.Register(engine);
    AddDesignVariables(engine, 1, 0);
    engine.Execute(QStringLiteral("begin xmlOutput.SetAttributes('run', '1'); end."));
    // An object the script kept from the first run is gone with its tree.
    Variant kept = engine.Evaluate(QStringLiteral("xmlOutput"));
    // Clear drops the compiled program along with classes and objects, so a host has to register
    // again before the next Execute.
    engine.Clear();
    EXPECT_FALSE(engine.IsCompiled());
    EXPECT_FALSE(engine.FindClass(QStringLiteral("TKorXMLItem")));
    try {
        engine.Compile(QStringLiteral("begin xmlOutput.Clear; end."));
        FAIL() << "compiled after Clear";
    } catch (const EScriptError& e) {
        EXPECT_EQ(S(e.Reason()), "Undeclared identifier 'xmlOutput'");
    }
    DesignHost second;
    second.Register(engine);
    engine.Execute(QStringLiteral("begin xmlOutput.SetAttributes('run', '2'); end."));
    // The second run wrote to the second host's tree only. The first tree still shows run 1, so
    // neither Clear nor the new registration touches what a host already produced.
    EXPECT_EQ(S(first.Output->Text()), "<orvelina-design run=\"1\"/>");
    EXPECT_EQ(S(second.Output->Text()), "<orvelina-design run=\"2\"/>");
    first.Output.reset();
    ScriptObject o;
    // The variant is still an object after its target is gone; only the instance pointer has
    // become null. Code using ObjectOf has to check both.
    ASSERT_TRUE(ScriptEngine::ObjectOf(kept, o));
    EXPECT_EQ(o.Instance, nullptr);
    // A freed item answers a clean error, not a crash.
    engine.AddObject(QStringLiteral("Stale"), kept);
    try {
        engine.Execute(QStringLiteral("begin\n  Stale.Clear;\nend."));
        FAIL() << "ran";
    } catch (const EScriptError& e) {
        EXPECT_EQ(S(e.Reason()), "Access to a freed object");
        EXPECT_EQ(e.Line(), 2);
    }
}

TEST(ScriptRegistration, BrokenDeclarationsAreRefused)
{
    ScriptEngine engine;
    // In turn: nothing at all, no leading keyword, no function name, a parameter without a name,
    // and a function without a result type.
    for (const char* bad : {"", "Items(Index: Integer)", "function : String", "function F(: Integer): String",
                            "function Count"}) {
        EXPECT_THROW(engine.AddFunction(QLatin1String(bad), [](ScriptCall&) { return Variant(); }), EScriptError) << bad;
    }
    const ScriptDeclaration d = ScriptDeclaration::Parse(
        QStringLiteral("function Find(const Name: String; var Index: Integer; Max: Integer = 10): Boolean;"));
    // The closing semicolon is accepted, and const, var and default values are kept per parameter,
    // the default already as a number and not as text.
    ASSERT_EQ(d.Params.size(), 3u);
    EXPECT_TRUE(d.Params[0].IsConst);
    EXPECT_TRUE(d.Params[1].IsVar);
    EXPECT_TRUE(d.Params[2].HasDefault);
    EXPECT_EQ(d.Params[2].Default.AsInteger(), 10);
    EXPECT_EQ(S(d.ResultType), "Boolean");
}
