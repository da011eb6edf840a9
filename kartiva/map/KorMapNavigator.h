#pragma once
// The navigator: a small form beside a map control with buttons for panning and zooming,
// the scale field and the GPS group. It keeps no map state: every action looks up its map
// control by MapControlID in the process-wide list and calls it directly.

#include "common/base/XClasses.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/com/DispTable.h"
#include "platform/com/EventSink.h"
#include "platform/com/Variant.h"

#include <QWidget>

#include <array>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

inline constexpr const char* SKorMapNavigatorProgID = "KartivaMap.KorMapNavigator";
inline constexpr const char* SKorMapNavigatorDescription = "KorMapNavigator Control";

class TKorMapNavigator : public QWidget, public TAutoObject<IKorMapNavigator, IConnectionPointContainer> {
public:
    TKorMapNavigator();
    ~TKorMapNavigator() override;

    ComPtr<IConnectionPoint> FindConnectionPoint(const Guid& Iid) override;

    TxActiveFormBorderStyle Get_AxBorderStyle() override { return axBorderStyle_; }
    void Set_AxBorderStyle(TxActiveFormBorderStyle Value) override { axBorderStyle_ = Value; }
    OLE_COLOR Get_Color() override;
    void Set_Color(OLE_COLOR Value) override;
    int16_t Get_Cursor() override { return cursor_; }
    void Set_Cursor(int16_t Value) override { cursor_ = Value; }
    bool Get_DoubleBuffered() override { return true; }
    void Set_DoubleBuffered(bool) override {}
    bool Get_enabled() override { return isEnabled(); }
    void Set_enabled(bool Value) override { setEnabled(Value); }
    ComPtr<IFontDisp> Get_Font() override { return nullptr; }
    void Set_Font(IFontDisp*) override {}
    void SetRef_Font(IFontDisp*) override {}
    bool Get_Visible() override { return isVisible(); }
    void Set_Visible(bool Value) override { setVisible(Value); }
    void AboutBox() override;
    bool Get_ShowGPSCommands() override;
    void Set_ShowGPSCommands(bool Value) override;
    int32_t Get_MapControlID() override { return mapControlId_; }
    void Set_MapControlID(int32_t Value) override;
    void UpdateNavigator() override;
    void ReInitNavigator() override;

    void SaveToStream(TStream& Stream);
    void LoadFromStream(TStream& Stream);

    // The form's handlers, also for tests.
    void BtnMapCommandClick(int Tag);
    void ScaleEntered(); // Enter in the scale field
    void ChooseReceiver(int Index);
    int Beeps() const { return beeps_; }

    // The twelve buttons by their Tag (1..12) and the other controls.
    QToolButton* Button(int Tag) const { return buttons_[Tag - 1]; }
    QLineEdit* ScaleField() const { return txtAnsicht_; }
    QRadioButton* ManualButton() const { return rbManuell_; }
    QRadioButton* ReceiverButton() const { return rbAutomatisch_; }
    QComboBox* Receivers() const { return cbReceiver_; }
    QPushButton* StartButton() const { return btnStartTracking_; }
    QPushButton* StopButton() const { return btnStopTracking_; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    IKorMapControl* Control() const;
    void Beep();
    // Handlers run under the host's error handling.
    template <class F>
    void Handle(F&& Work);

    ComPtr<TEventConnection> events_;
    int32_t mapControlId_ = 0;
    Variant gpsController_;
    TxActiveFormBorderStyle axBorderStyle_ = TxActiveFormBorderStyle(0);
    int16_t cursor_ = 0;
    int beeps_ = 0;
    QWidget* pnGPS_ = nullptr;
    std::array<QToolButton*, 12> buttons_{};
    QLineEdit* txtAnsicht_ = nullptr;
    QRadioButton* rbManuell_ = nullptr;
    QRadioButton* rbAutomatisch_ = nullptr;
    QComboBox* cbReceiver_ = nullptr;
    QPushButton* btnStartTracking_ = nullptr;
    QPushButton* btnStopTracking_ = nullptr;
};
