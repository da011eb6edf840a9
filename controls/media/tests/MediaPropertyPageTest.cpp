// The settings page of a media element, opened as the recording dialogs open it: its rows
// follow the element's properties, OK and Apply change the real element, Cancel does not,
// and a value outside the range is refused on the page. With FOTARIUM_SCREENSHOT_DIR set,
// a picture of the page is written there.

#include "controls/media/MediaPropertyPage.h"
#include "controls/media/MultimediaLib.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>

namespace {

// Runs Action on the page once the modal loop shows it.
void OnPage(std::function<void(TMediaPropertyPage*)> Action)
{
    QTimer::singleShot(0, qApp, [Action = std::move(Action)] {
        auto* page = dynamic_cast<TMediaPropertyPage*>(QApplication::activeModalWidget());
        ASSERT_NE(page, nullptr) << "no settings page";
        Action(page);
        if (page->isVisible())
            page->reject();
    });
}

template <class T>
T* EditorOf(TMediaPropertyPage* Page, const char* Name)
{
    auto* editor = dynamic_cast<T*>(Page->Editor(QString::fromLatin1(Name)));
    EXPECT_NE(editor, nullptr) << Name;
    return editor;
}

} // namespace

TEST(MediaPropertyPage, ThePageChangesTheElement)
{
    auto filter = TDirectShowFilter::CreateFromDisplayName(QStringLiteral("audiotestsrc"));
    const platform::media::Element element = filter->GetBaseFilter();

    // Cancel leaves the element alone.
    OnPage([](TMediaPropertyPage* page) {
        EditorOf<QLineEdit>(page, "freq")->setText(QStringLiteral("1000"));
        page->btnCancel->click();
    });
    filter->ShowPropertyPages(nullptr);
    EXPECT_DOUBLE_EQ(element.PropertyValue(QStringLiteral("freq")).toDouble(), 440.0);

    // The rows: the element's values, in editors of their kind and range; no name row.
    OnPage([&](TMediaPropertyPage* page) {
        EXPECT_EQ(page->windowTitle(), filter->Name);
        EXPECT_EQ(page->Editor(QStringLiteral("name")), nullptr);
        EXPECT_EQ(EditorOf<QLineEdit>(page, "freq")->text(), QStringLiteral("440"));
        auto* volume = EditorOf<QDoubleSpinBox>(page, "volume");
        EXPECT_DOUBLE_EQ(volume->minimum(), 0.0);
        EXPECT_DOUBLE_EQ(volume->maximum(), 1.0);
        EXPECT_DOUBLE_EQ(volume->value(), 0.8);
        auto* buffers = EditorOf<QSpinBox>(page, "num-buffers");
        EXPECT_EQ(buffers->minimum(), -1);
        EXPECT_EQ(buffers->value(), -1);
        auto* wave = EditorOf<QComboBox>(page, "wave");
        EXPECT_EQ(wave->currentText(), QStringLiteral("sine"));
        EXPECT_FALSE(EditorOf<QCheckBox>(page, "is-live")->isChecked());

        const QString shots = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            page->grab().save(shots + QStringLiteral("/media-property-page.png"));
        }
        // A value outside the range stays on the page with the element's refusal.
        auto* blocksize = EditorOf<QLineEdit>(page, "blocksize");
        blocksize->setText(QStringLiteral("-5"));
        page->btnApply->click();
        EXPECT_TRUE(page->isVisible());
        const auto labels = page->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->isVisibleTo(l->window()) && l->text().contains(QLatin1String("\"-5\""));
        }));
        blocksize->setText(QStringLiteral("4096"));

        // Typed as the user types numbers (the tests run in a German locale).
        EditorOf<QLineEdit>(page, "freq")->setText(QLocale().toString(1000.5));
        volume->setValue(0.25);
        wave->setCurrentIndex(wave->findText(QStringLiteral("square")));
        EditorOf<QCheckBox>(page, "is-live")->setChecked(true);
        page->btnOK->click();
        EXPECT_FALSE(page->isVisible()) << [&] {
            QString shown;
            for (QLabel* l : page->findChildren<QLabel*>())
                if (l->isVisibleTo(page) && !l->buddy())
                    shown += l->text();
            return shown.toStdString();
        }();
    });
    filter->ShowPropertyPages(nullptr);
    EXPECT_DOUBLE_EQ(element.PropertyValue(QStringLiteral("freq")).toDouble(), 1000.5);
    EXPECT_DOUBLE_EQ(element.PropertyValue(QStringLiteral("volume")).toDouble(), 0.25);
    EXPECT_EQ(element.PropertyValue(QStringLiteral("wave")).toULongLong(), 1u);
    EXPECT_TRUE(element.PropertyValue(QStringLiteral("is-live")).toBool());
    EXPECT_EQ(element.PropertyValue(QStringLiteral("blocksize")).toULongLong(), 4096u);
    EXPECT_EQ(element.PropertyValue(QStringLiteral("num-buffers")).toLongLong(), -1) << "untouched";

    // Apply, then Cancel: what was applied stays.
    OnPage([](TMediaPropertyPage* page) {
        EXPECT_EQ(EditorOf<QLineEdit>(page, "freq")->text(), QLocale().toString(1000.5));
        EditorOf<QSpinBox>(page, "num-buffers")->setValue(50);
        page->btnApply->click();
        page->btnCancel->click();
    });
    filter->ShowPropertyPages(nullptr);
    EXPECT_EQ(element.PropertyValue(QStringLiteral("num-buffers")).toLongLong(), 50);
}

TEST(MediaPropertyPage, ElementsWithoutSettingsSaySo)
{
    auto filter = TDirectShowFilter::CreateFromDisplayName(QStringLiteral("wavenc"));
    EXPECT_EQ(testsupport::ErrorOf([&] { filter->ShowPropertyPages(nullptr); }), QStringLiteral("No settings available."));
}
