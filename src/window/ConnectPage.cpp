#include "window/ConnectPage.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "bridge/Bridge.h"
#include "window/ChoiceBoxes.h"
#include "window/Placing.h"
#include "window/Refresh.h"

namespace zqx::window {
namespace {

constexpr int kCaptionRole = Qt::UserRole + 1;

// The list shows the device behind each port ("COM7 — /dev/ttyUSB0"); the
// entry's text, which the box takes when it is chosen, stays the port name.
class PortDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString caption = index.data(kCaptionRole).toString();
    if (!caption.isEmpty()) option->text = caption;
  }
};

}  // namespace

ConnectPage::ConnectPage(ConnectPageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("TabSheet3");
  PlaceLabel(this, "連接埠:", 16, 24);
  ComboBox3 = Place(NewEditableBox(), this, "ComboBox3", 80, 20, 160, 22);
  ComboBox3->setItemDelegate(new PortDelegate(ComboBox3));
  ComboBox3->view()->setMinimumWidth(420);
  deviceLabel_ = Place(new QLabel, this, "DeviceLabel", 80, 48, 420, 18);
  deviceLabel_->setStyleSheet("color: gray");
  autoConnectCheck_ = Place(new QCheckBox(FromUtf8(ConnectPageModel::AutoConnectCaption())), this,
                            "AutoConnectCheck", 16, 80, 200, 20);
  connect(autoConnectCheck_, &QCheckBox::toggled, this, [this](bool on) { model_.SetAutoConnect(on); });
  OnUserChange(ComboBox3, [this](const QString& text) { model_.TypePort(ToNarrow(text)); });
  connect(ComboBox3->lineEdit(), &QLineEdit::editingFinished, this, [this] { model_.CommitPort(); });
  model_.OnChange([this] { Refresh(); });
}

void ConnectPage::Refresh() {
  const std::vector<PortEntry>& ports = model_.Ports();
  bool same = ComboBox3->count() == static_cast<int>(ports.size());
  for (int i = 0; same && i < ComboBox3->count(); ++i) {
    same = ComboBox3->itemText(i) == FromNarrow(ports[i].name);
  }
  if (!same) {
    ComboBox3->clear();
    for (const PortEntry& port : ports) {
      ComboBox3->addItem(FromNarrow(port.name));
      ComboBox3->setItemData(ComboBox3->count() - 1,
                             FromUtf8(ConnectPageModel::EntryCaption(port)), kCaptionRole);
    }
  }
  SetEditText(ComboBox3, FromNarrow(model_.PortText()));
  deviceLabel_->setText(FromUtf8(model_.DeviceText()));
  autoConnectCheck_->setChecked(model_.AutoConnect());
}

}  // namespace zqx::window
