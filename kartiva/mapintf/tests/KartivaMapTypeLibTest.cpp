// The type library against its published identifiers: every GUID, and every interface's
// members in slot order with their dispatch ids and kinds.

#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <type_traits>

namespace {

// One identifier in two independent spellings: Id is the constant the program uses, Text the
// expected value written out. Name only labels a failure.
struct TIdRow {
    const char* Name;
    Guid Id;
    const char* Text;
};

// Rows of "name id kind" in slot order; kind m (method), get, put or ref (putref).
struct TMemberRows {
    // Points at the table an interface returns by reference, so that table has to live until the
    // tests have run.
    const TDispTable* Table;
    // Adjacent literals are joined by the compiler, so each piece except the last has to end in a
    // line break. A break at the very end would add an empty row and upset the count, and a
    // doubled space would shift the fields.
    const char* Rows;
};

// Maps the short kind of a row to the DISPATCH_ flag the table stores. "m" has no branch of its
// own: whatever is not get, put or ref counts as a method.
uint16_t KindOf(const QString& Text)
{
    if (Text == QLatin1String("get"))
        return DISPATCH_PROPERTYGET;
    if (Text == QLatin1String("put"))
        return DISPATCH_PROPERTYPUT;
    if (Text == QLatin1String("ref"))
        return DISPATCH_PROPERTYPUTREF;
    return DISPATCH_METHOD;
}

// The position of a row is part of the expectation, since early-bound callers reach a member by
// its slot. Rows are therefore not sorted by id: in IMapConfig, MapSchema with 201 follows
// ReleaseBuffers with 216. A property that can be read and written takes two rows with the same
// id, as ReadOnly does with 203. A new member needs its row at the place it has in the interface.
const TMemberRows kMembers[] = {
    {&IMapModule::DispTable(), "GetModuleVersion 99 m\nOpenMapConfig 100 m\nOpenMap 101 m\nSetLoader 203 m"},
    {&IMapConfig::DispTable(),
     "GetConfigString 202 m\nReadOnly 203 get\nReadOnly 203 put\nconfigFile 204 get\nModule 205 get\n"
     "SaveConfig 207 m\nCopyMap 210 m\nGetMapFiles 211 m\nReset 215 m\nReleaseBuffers 216 m\nMapSchema 201 get\n"
     "MapSchema 201 put\nMultiMapConfig 206 m\nMultiMapScaleRange 208 m\nFeatures 209 get"},
    {&IMapObject::DispTable(),
     "Draw 250 m\nReleaseBuffers 290 m\nOptimalBitmapParams 208 m\nmapConfig 211 get\nEncrypt 210 m\n"
     "InitDecryption 213 m\nMultiLayerCount 214 m\nMultiLayerSelect 215 m\nMultiLayerConfig 216 m\nMapIndex 201 get\n"
     "MapIndex 201 put\nCoordConv 202 get\nBoundingBox 203 m"},
    {&IDrawCallback::DispTable(),
     "DrawProgress 201 m\nAborted 202 get\nNextDrawProgress 203 get\nLock 101 m\nUnlock 102 m"},
    {&IMapController::DispTable(),
     "FilterString 1 get\nOpenMapConfig 100 m\nNewMapConfig 101 m\nOpenMap 104 m\nInitLoader 199 m\n"
     "GetMapModule 201 m\nInitializeGraphics 998 m\nFinalizeGraphics 999 m\nMapModuleEnabled 202 get\n"
     "MapModuleEnabled 202 put\nSimpleFilterString 203 get\nGetMapModuleCount 204 m\nGetMapModuleName 205 m\n"
     "GetMapModuleGUID 206 m"},
    {&IKorMapControl::DispTable(),
     "BevelInner 1 get\nBevelInner 1 put\nBevelOuter 2 get\nBevelOuter 2 put\nBorderStyle 3 get\n"
     "BorderStyle 3 put\nColor 4 get\nColor 4 put\nCtl3D 5 get\nCtl3D 5 put\nCursor 6 get\nCursor 6 put\n"
     "DockSite 7 get\nDockSite 7 put\nDoubleBuffered 8 get\nDoubleBuffered 8 put\nDragCursor 9 get\n"
     "DragCursor 9 put\nDragMode 10 get\nDragMode 10 put\nenabled 11 get\nenabled 11 put\nLocked 12 get\n"
     "Locked 12 put\nParentColor 13 get\nParentColor 13 put\nParentCtl3D 14 get\nParentCtl3D 14 put\n"
     "UseDockManager 15 get\nUseDockManager 15 put\nVisible 16 get\nVisible 16 put\n"
     "DrawTextBiDiModeFlagsReadingOnly 50 m\nInitiateAction 51 m\nIsRightToLeft 52 m\n"
     "UseRightToLeftReading 53 m\nUseRightToLeftScrollBar 54 m\nAboutBox 99 m\nScaleMin 100 get\n"
     "ScaleMax 101 get\nScaleSteps 233 get\nscale 102 get\nscale 102 put\nMapPosX 105 get\nMapPosX 105 put\n"
     "MapPosY 106 get\nMapPosY 106 put\nShowMaps 110 get\nShowMaps 110 put\nMapVisible 111 get\n"
     "MapVisible 111 put\nMaxLastViews 130 get\nMaxLastViews 130 put\nLastViews 131 get\nGPSMode 150 get\n"
     "GPSMode 150 put\nGPSReceiver 151 get\nGPSReceiver 151 put\nGPSUpdateInterval 152 get\n"
     "GPSUpdateInterval 152 put\nGPSTracking 153 get\nGPSTracking 153 put\nShowGPSTrace 154 get\n"
     "ShowGPSTrace 154 put\nMapControlID 180 get\nShowNavZones 181 get\nShowNavZones 181 put\n"
     "ShowWaitMessage 182 get\nShowWaitMessage 182 put\nCanZoomByMouse 183 get\nCanZoomByMouse 183 put\n"
     "AddMap 200 m\nInsertMap 201 m\nDeleteMap 202 m\nExchangeMaps 203 m\nClearMaps 204 m\nMapCount 205 m\n"
     "GetMap 226 m\nMoveLeft 210 m\nMoveLeftUp 211 m\nMoveUp 212 m\nMoveUpRight 213 m\nMoveRight 214 m\n"
     "MoveRightDown 215 m\nMoveDown 216 m\nMoveDownLeft 217 m\nMoveTo 218 m\nZoomIn 220 m\nZoomOut 221 m\n"
     "ZoomTo 222 m\nLastView 225 m\nRefresh 230 m\nPixelToMapPos 240 m\nCalibrateMap 223 m\nEndCalibrate 224 m\n"
     "DrawQuality 227 get\nDrawQuality 227 put\nSetCalibrateSystem 228 m\nCalibrationOpacity 229 get\n"
     "CalibrationOpacity 229 put\nSetDestination 231 m\nClearDestination 232 m\nMapConverter 234 get\n"
     "PixelToWGS84Pos 235 m\nWGS84PosToPixel 236 m\nSetMultiMapIndex 208 m\nMapScaleX 206 get\n"
     "MapScaleX 206 put\nMapScaleY 207 get\nMapScaleY 207 put\nMapPosToPixel 209 m\nCalibrationAnchor 219 get\n"
     "CalibrationAnchor 219 put\nCalibrationScaleLock 237 get\nCalibrationScaleLock 237 put\nSpeedItUp 238 get\n"
     "SpeedItUp 238 put"},
    {&IKorMapControlEvents::DispTable(),
     "OnConstrainedResize 1 m\nOnCanResize 2 m\nOnResize 3 m\nOnClick 4 m\nOnDblClick 5 m\nOnGPSPos 100 m\n"
     "OnMouseMove 103 m\nOnMouseDown 101 m\nOnMouseUp 201 m\nOnUpdateNavigation 107 m\n"
     "OnGPSReceiverChanged 150 m\nOnGPSModeChanged 151 m\nOnGPSStartTracking 152 m\nOnGPSStopTracking 153 m\n"
     "OnScaleChanged 204 m\nOnKeyDown 205 m\nOnKeyPress 206 m\nOnKeyUp 207 m\nOnPaintDone 208 m"},
    {&IKorMapNavigator::DispTable(),
     "AxBorderStyle 1 get\nAxBorderStyle 1 put\nColor 2 get\nColor 2 put\nCursor 3 get\nCursor 3 put\n"
     "DoubleBuffered 4 get\nDoubleBuffered 4 put\nenabled 5 get\nenabled 5 put\nFont 6 get\nFont 6 put\n"
     "Font 6 ref\nVisible 7 get\nVisible 7 put\nAboutBox 99 m\nShowGPSCommands 100 get\nShowGPSCommands 100 put\n"
     "MapControlID 150 get\nMapControlID 150 put\nUpdateNavigator 950 m\nReInitNavigator 951 m"},
    {&IKorMapNavigatorEvents::DispTable(), "OnClick 1 m\nOnDblClick 2 m"},
    {&IMapConverter::DispTable(),
     "ConvertPosToWGS84 206 m\nConvertWGS84ToPos 207 m\nConvertPointToWGS84 208 m\nConvertWGS84ToPoint 209 m\n"
     "FramePerPoints 212 m\nFramePerMiddle 213 m\nFramePerFrame 214 m\nIsPointOfMap 226 m\n"
     "IsPointOfWindow 228 m\nGetMapCenter 231 m\nConvertPointToLocalSys 229 m\nScaleFactor 230 m\n"
     "PreSetPath 234 get\nPreSetPath 234 put\nConfigConverter 235 m\nCanSupportEpsg 236 m\nFirstMap 210 get\n"
     "FirstMap 210 put\nmap 211 get\nmap 211 put\nGetMapScale 217 m\nInitConverter 204 m\nDrawMapPerFrame 205 m\n"
     "ConvertPosToPoint 219 m\nConvertListPointToWGS84 201 m\nConvertListWGS84ToPoint 202 m\n"
     "DrawMapPerFrame2 203 m\nSpeedItUp 218 get\nSpeedItUp 218 put"},
    {&ICoordList::DispTable(),
     "BoundingBox 201 get\nCount 202 get\nClear 203 m\nAdd 204 m\nGetItem 205 m\nSetItem 206 m"},
    {&IMapHelpers::DispTable(), "MapInfo 201 m"},
};

} // namespace

// COM clients find the library, its classes and its interfaces by these values, so a single
// changed digit cuts off programs built against the old one.
TEST(KartivaMapTypeLib, Identifiers)
{
    const TIdRow Rows[] = {
        {"LIBID", LIBID_KartivaMap, "{4BDE9A91-C587-11D6-B3F4-00104B59AEE9}"},
        {"MapController", CLSID_MapController, "{4BDE9A94-C587-11D6-B3F4-00104B59AEE9}"},
        {"KorMapControl", CLSID_KorMapControl, "{1FBB3A48-84BF-4593-8FFB-0F181F683B53}"},
        {"KorMapNavigator", CLSID_KorMapNavigator, "{8B389ADD-E1B9-11D6-B410-00104B59AEE9}"},
        {"MapConverter", CLSID_MapConverter, "{14CF5583-B882-48EA-B400-25DAF56D4059}"},
        {"CoordList", CLSID_CoordList, "{614E2FDA-A53F-4A70-AC2E-37B73A10A56C}"},
        {"MapHelpers", CLSID_MapHelpers, "{1DEB2258-4A94-42D4-96E5-C61A2D0D6DBC}"},
        {"IMapController", IMapController::IID, "{4BDE9A92-C587-11D6-B3F4-00104B59AEE9}"},
        {"IMapModule", IMapModule::IID, "{B7A6B993-C590-11D6-B3F4-00104B59AEE9}"},
        {"IMapConfig", IMapConfig::IID, "{FE79EC4D-0767-4A60-82BA-823790F9884E}"},
        {"IMapObject", IMapObject::IID, "{0470AE90-C597-11D6-B3F4-00104B59AEE9}"},
        {"IDrawCallback", IDrawCallback::IID, "{A0325161-D6DA-4572-ABB9-5D22140D028C}"},
        {"IKorMapControl", IKorMapControl::IID, "{AE3FC8E9-AD61-4380-94DB-84CF9CC58A0E}"},
        {"IKorMapControlEvents", IKorMapControlEvents::IID, "{77517F12-1A42-47B7-B9EC-50D8D560DE7E}"},
        {"IKorMapNavigator", IKorMapNavigator::IID, "{8B389AD9-E1B9-11D6-B410-00104B59AEE9}"},
        {"IKorMapNavigatorEvents", IKorMapNavigatorEvents::IID, "{8B389ADB-E1B9-11D6-B410-00104B59AEE9}"},
        {"IMapConverter", IMapConverter::IID, "{C62355AA-72F7-4882-94DF-9E9F49316753}"},
        {"ICoordList", ICoordList::IID, "{48FEE00A-E4AD-45E9-B92F-C6D50006DE08}"},
        {"IMapHelpers", IMapHelpers::IID, "{29C1E64C-36E4-4C2D-B4BC-A91683BD990F}"},
        {"TDrawRect", GUID_TDrawRect, "{DAFAF4D3-E5B1-4FB7-92D9-C618B9675C95}"},
        {"TMapBox", GUID_TMapBox, "{15AEBFA0-0693-42CD-989C-2A220E88DE38}"},
        {"TCoordElement", GUID_TCoordElement, "{25816E8E-492E-4597-8901-E6D10913B005}"},
        {"TxGPSMode", GUID_TxGPSMode, "{8B389991-E1B9-11D6-B410-00104B59AEE9}"},
        {"TMapShiftState", GUID_TMapShiftState, "{B609A5A7-EE3D-4057-B533-64B184F08687}"},
        {"TxActiveFormBorderStyle", GUID_TxActiveFormBorderStyle, "{8B389ADF-E1B9-11D6-B410-00104B59AEE9}"},
        {"TxBevelCut", GUID_TxBevelCut, "{8398CF1B-B41A-49E9-AADC-F4B6ECC78DB8}"},
        {"TxBorderStyle", GUID_TxBorderStyle, "{73632295-002F-4C96-ACD4-23895E058A6F}"},
        {"TxDragMode", GUID_TxDragMode, "{90230632-1A0A-441A-B8F7-0920FF203377}"},
        {"TxMouseButton", GUID_TxMouseButton, "{B8F304F6-FB66-42F5-8C0F-712265E45B12}"},
        {"IStrings", IStrings::IID, "{EE05DFE2-5549-11D0-9EA9-0020AF3D82DA}"},
    };
    // Comparing the text form checks the stored value and the formatting of ToString at once:
    // braces, hyphens and capital hex digits. EXPECT lets the loop go on, so one run reports each
    // row that differs.
    for (const TIdRow& Row : Rows)
        EXPECT_EQ(Row.Id.ToString(), QString::fromLatin1(Row.Text)) << Row.Name;
    EXPECT_EQ(QString::fromLatin1(SKartivaMapLibVersion), QStringLiteral("1.1"));
    EXPECT_EQ(KartivaMapLibLocale, 1033u);
}

// Walks each table and its rows side by side. The row "ReadOnly 203 get" at index 1 of IMapConfig
// demands that the second member is named ReadOnly, has id 203 and is a property getter. The
// lookup by name at the end of the loop turns a name that is not found into -99, an id no row
// uses, so it shows up as a mismatch.
TEST(KartivaMapTypeLib, MembersInSlotOrderWithTheirDispatchIds)
{
    for (const TMemberRows& Interface : kMembers) {
        const TDispTable& Table = *Interface.Table;
        const QStringList Rows = QString::fromLatin1(Interface.Rows).split(u'\n');
        // Has to be an ASSERT: the loop below indexes OwnMembers by row number and would run past
        // its end if the table were shorter. A failure here leaves the whole test, so the
        // interfaces after this one are not checked in that run.
        ASSERT_EQ(Table.OwnMembers().size(), size_t(Rows.size())) << Table.Name().toStdString();
        for (qsizetype i = 0; i < Rows.size(); ++i) {
            const QStringList Parts = Rows[i].split(u' ');
            const TDispMember& Member = Table.OwnMembers()[size_t(i)];
            // Names the interface and the member, as in "IMapConfig.ReadOnly", because the loop
            // reports all rows from the same few source lines.
            const std::string Where = (Table.Name() + u'.' + Parts[0]).toStdString();
            EXPECT_EQ(Member.Name, Parts[0]) << Where;
            EXPECT_EQ(Member.Id, Parts[1].toInt()) << Where;
            EXPECT_EQ(Member.Kind, KindOf(Parts[2])) << Where;
            // Late binding resolves the name in any letter case.
            EXPECT_EQ(Table.IdOfName(Parts[0].toUpper()).value_or(-99), Parts[1].toInt()) << Where;
        }
        // OwnMembers leaves inherited members to the base table. With no base, the rows above
        // cover the complete table.
        EXPECT_EQ(Table.Base(), nullptr) << Table.Name().toStdString();
    }
    // The events are tables of a pure dispatch interface; everything else but the paint
    // callback is dual.
    static_assert(std::is_base_of_v<IDispatch, IMapController> && std::is_base_of_v<IDispatch, IMapModule> &&
                  std::is_base_of_v<IDispatch, IMapConfig> && std::is_base_of_v<IDispatch, IMapObject> &&
                  std::is_base_of_v<IDispatch, IKorMapControl> && std::is_base_of_v<IDispatch, IKorMapNavigator> &&
                  std::is_base_of_v<IDispatch, IMapConverter> && std::is_base_of_v<IDispatch, ICoordList> &&
                  std::is_base_of_v<IDispatch, IMapHelpers>);
    // Checked at compile time like the bases above, so a changed base stops the build. This is
    // also why the stub of this interface is built on TComObject; it still has a dispatch table,
    // whose rows are checked above.
    static_assert(!std::is_base_of_v<IDispatch, IDrawCallback>);
}

// Samples enumeration values and one member with a record argument. The values cross the COM
// border as plain numbers, so an enumerator inserted before another would change what existing
// callers mean.
TEST(KartivaMapTypeLib, EnumerationsAndRecords)
{
    EXPECT_EQ(gpmManual, 0);
    EXPECT_EQ(gpmReceiver, 1);
    // 127 is 1+2+4+8+16+32+64. Seven single-bit flags reach it only if each has a bit of its own;
    // two flags sharing a bit would leave the sum short.
    EXPECT_EQ(int(mssShift | mssAlt | mssCtrl | mssLeft | mssRight | mssMiddle | mssDouble), 127);
    EXPECT_EQ(mssDouble, 64);
    EXPECT_EQ(afbRaised, 3);
    EXPECT_EQ(bvSpace, 3);
    EXPECT_EQ(bsSingle, 1);
    EXPECT_EQ(dmAutomatic, 1);
    EXPECT_EQ(mbMiddle, 2);
    // Members carrying records are described for the marshaller but reached early-bound.
    const TDispMember* Box = IMapObject::DispTable().Find(203, DISPATCH_METHOD);
    // Stops the test before the null pointer would be dereferenced below.
    ASSERT_NE(Box, nullptr);
    // An empty Invoke marks a member that the table describes but cannot call by name.
    EXPECT_FALSE(Box->Invoke);
    // BoundingBox takes an index, a flag and the box. The count is asserted first because the next
    // line reads the third entry.
    ASSERT_EQ(Box->Params.size(), 3u);
    EXPECT_TRUE(Box->Params[2].IsByRef());
}

// Calls a fake by name, once for each of three cases: a member with a result, a member that takes
// an object, and a member left to the stub.
TEST(KartivaMapTypeLib, LateBoundCallsReachTheMembers)
{
    // A module built on the stubs answers late-bound calls through its table.
    class TVersionOnly : public TStubMapModule {
    public:
        int32_t GetModuleVersion() override { return 2; }
        void SetLoader(IObjectLoader* loader) override { Loader = loader; }
        // Starts as a non-null marker that is never dereferenced. The test passes null to
        // SetLoader, so the field can become null only if the call arrived; starting from null
        // would prove nothing.
        IObjectLoader* Loader = reinterpret_cast<IObjectLoader*>(1);
    };
    // Typed as the fake and not as IMapModule, so that the test can read the Loader field
    // afterwards.
    ComPtr<TVersionOnly> Module(new TVersionOnly);
    // The name is written in lower case on purpose to cover the lookup that ignores letter case.
    EXPECT_EQ(OleCall(Module.Get(), QStringLiteral("getmoduleversion")).AsInteger(), 2);
    // The cast gives the Variant an interface type, so the argument is a null object and not just
    // an untyped null.
    OleCall(Module.Get(), QStringLiteral("SetLoader"), {Variant(static_cast<IUnknown*>(nullptr))});
    EXPECT_EQ(Module->Loader, nullptr);
    // A stubbed member fails the call with its name.
    try {
        // TVersionOnly does not override OpenMap, so the call lands in the stub. Its
        // EAssertionFailed comes out of the late-bound call as an EOleException; an exception of
        // another type would pass the handler and fail the test.
        OleCall(Module.Get(), QStringLiteral("OpenMap"), {Variant(static_cast<IUnknown*>(nullptr))});
        // Reached only if the call returned normally, which would mean the stub did not throw.
        FAIL();
    } catch (const EOleException& e) {
        // Looks for the member name inside the message, so text around it does not matter.
        EXPECT_TRUE(e.Message().contains(QLatin1String("IMapModule.OpenMap"))) << e.Message().toStdString();
    }
}
