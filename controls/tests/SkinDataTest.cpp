#include "controls/skin/OrvelaSkins.h"
#include "controls/skin/SkinData.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray Int32LE(int32_t v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
    return b;
}

} // namespace

TEST(StoredSkin, ReaderStartsAtZeroAndRefusesNewerVersions)
{
    TspCompressedStoredSkin made;
    TspSkinData::MakeCompressedStoredSkin(DefaultSkinDescription(), made);
    TMemoryStream stream;
    made.SaveToStream(&stream);
    EXPECT_EQ(stream.Memory().left(4), Int32LE(3));

    // The stream's position is ignored.
    TXspCompressedStoredSkin read;
    stream.SetPosition(stream.Size());
    read.LoadFromStream(&stream);
    EXPECT_EQ(read.CompressedData, made.CompressedData);

    TMemoryStream newer(Int32LE(4) + Int32LE(3) + QByteArray("abc"));
    read.LoadFromStream(&newer);
    EXPECT_TRUE(read.IsEmpty());

    // A length running past the end is refused instead of read out of bounds.
    TMemoryStream cut(Int32LE(3) + Int32LE(100) + QByteArray("abc"));
    EXPECT_THROW(read.LoadFromStream(&cut), ESkinError);
    TMemoryStream negative(Int32LE(2) + Int32LE(-5));
    EXPECT_THROW(read.LoadFromStream(&negative), ESkinError);
}

TEST(SkinData, LoadsElementsPaletteAndTellsBoundWidgets)
{
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(BuiltInSkinDescription(0), stored);
    TspSkinData data;
    QWidget form;
    auto* button = new QPushButton(QStringLiteral("OK"), &form);
    data.Bind(&form);
    QSignalSpy changed(&data, &TspSkinData::SkinChanged);
    data.LoadCompressedStoredSkin(stored);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(data.SkinName(), "Graphite");
    ASSERT_NE(data.GetElement("checkbox"), nullptr);
    EXPECT_EQ(data.GetElement("checkbox")->Kind, "checkbox");
    EXPECT_EQ(data.GetElement("nothing"), nullptr);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor("#2f3237"));
    EXPECT_EQ(SkinDataNameOf(button), "");
    EXPECT_FALSE(data.CheckBoxImage(true, 16).isNull());
    EXPECT_NE(data.CheckBoxImage(true, 16), data.CheckBoxImage(false, 16));

    // Copying a skin through a stored skin gives the same skin.
    TspCompressedStoredSkin copy;
    data.StoreToCompressedStoredSkin(copy);
    TspSkinData other;
    other.LoadCompressedStoredSkin(copy);
    EXPECT_EQ(other.SkinDescription(), data.SkinDescription());

    // An empty stored skin leaves no skin at all.
    data.LoadCompressedStoredSkin(TspCompressedStoredSkin());
    EXPECT_TRUE(data.Empty());
    EXPECT_EQ(data.GetElement("checkbox"), nullptr);
    EXPECT_TRUE(data.CheckBoxImage(true, 16).isNull());
}

TEST(SkinData, BrokenDataIsRefusedAndTheSkinKept)
{
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(DefaultSkinDescription(), stored);
    TspSkinData data;
    data.LoadCompressedStoredSkin(stored);

    TspCompressedStoredSkin garbage;
    garbage.CompressedData = QByteArray("\x00\x00\x01\x00garbage", 11);
    EXPECT_THROW(data.LoadCompressedStoredSkin(garbage), ESkinError);
    // A stored size far beyond the cap is not trusted.
    TspCompressedStoredSkin bomb;
    bomb.CompressedData = QByteArray("\x7f\xff\xff\xff", 4) + stored.CompressedData.mid(4);
    EXPECT_THROW(data.LoadCompressedStoredSkin(bomb), ESkinError);
    TspCompressedStoredSkin notJson;
    notJson.CompressedData = qCompress(QByteArray("no json"));
    EXPECT_THROW(data.LoadCompressedStoredSkin(notJson), ESkinError);

    EXPECT_EQ(data.SkinName(), "Fotarium");
}

// A dialog that owns its skin destroys the skin before its controls; a control that has the
// focus then still asks its style on the way out, so the skin must take back every style it
// gave, also the ones wrapped for a style sheet.
TEST(SkinData, ControlsOutliveTheirSkinWithTheFocus)
{
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(BuiltInSkinDescription(0), stored);
    auto form = std::make_unique<QWidget>();
    auto* button = new QPushButton(QStringLiteral("OK"), form.get());
    auto data = std::make_unique<TspSkinData>();
    data->LoadCompressedStoredSkin(stored);
    data->Bind(form.get());
    ASSERT_FALSE(form->styleSheet().isEmpty());
    form->show();
    QApplication::setActiveWindow(form.get());
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());

    const QStyle* skinStyle = button->style();
    data.reset();
    for (QWidget* w : {form.get(), static_cast<QWidget*>(button)}) {
        EXPECT_NE(w->style(), skinStyle);
        // Goes through to the style the widget now has underneath.
        EXPECT_GT(w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w), -1);
    }
    form.reset();
}
