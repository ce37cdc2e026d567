/*
 * Shows the list of ports and lets the user pick or type one. Typing and choosing go to the model
 * at once, and a separate commit follows when editing ends. On a change notice Refresh rebuilds
 * the list if it differs and then puts the model's text back into the box. Each entry carries two
 * strings: the port name as its text, and a longer caption that only the opened list shows.
 */
#include "window/ConnectPage.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "bridge/Bridge.h"
#include "window/ChoiceBoxes.h"
#include "forms/ControlNames.h"
#include "window/DescribedControls.h"
#include "window/Refresh.h"

namespace zqx::window {

namespace names = control_names::connect_page;

namespace {

constexpr int kCaptionRole = Qt::UserRole + 1;

// The list shows the device behind each port ("COM7 — /dev/ttyUSB0"); the
// entry's text, which the box takes when it is chosen, stays the port name.
class PortDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // The base call fills in the entry's own text first, so an entry without a caption still shows
  // its port name.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString caption = index.data(kCaptionRole).toString();
    if (!caption.isEmpty()) option->text = caption;
  }
};

}  // namespace

ConnectPage::ConnectPage(ConnectPageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  const DescribedControls controls(this, PageDescription(Page::Connect));
  portBox_ = controls.Get<QComboBox>(names::kPortBox);
  // A view does not take ownership of its delegate, so the box is made its parent and deletes it.
  portBox_->setItemDelegate(new PortDelegate(portBox_));
  deviceLabel_ = controls.Get<QLabel>(names::kDeviceLabel);
  // The list is as wide as the device line under the box.
  portBox_->view()->setMinimumWidth(deviceLabel_->width());
  deviceLabel_->setStyleSheet("color: gray");
  autoConnectCheck_ = controls.Get<QCheckBox>(names::kAutoConnectCheck);
  connect(autoConnectCheck_, &QCheckBox::toggled, this, [this](bool on) { model_.SetAutoConnect(on); });
  OnUserChange(portBox_, [this](const QString& text) { model_.TypePort(ToNarrow(text)); });
  // editingFinished comes on Enter or when the field loses the focus, so the model can tell a
  // half-typed name such as "CO" from a finished one.
  connect(portBox_->lineEdit(), &QLineEdit::editingFinished, this, [this] { model_.CommitPort(); });
  model_.OnChange([this] { Refresh(); });
}

void ConnectPage::Refresh() {
  const std::vector<PortEntry>& ports = model_.Ports();
  // The list is rebuilt only when the number of names, a name or their order differs. With 2
  // entries and 3 ports, same starts false and the loop does not run, so ports[i] is read only
  // when both sizes agree.
  bool same = portBox_->count() == static_cast<int>(ports.size());
  for (int i = 0; same && i < portBox_->count(); ++i) {
    same = portBox_->itemText(i) == FromNarrow(ports[i].name);
  }
  if (!same) {
    portBox_->clear();
    for (const PortEntry& port : ports) {
      portBox_->addItem(FromNarrow(port.name));
      portBox_->setItemData(portBox_->count() - 1,
                             FromUtf8(ConnectPageModel::EntryCaption(port)), kCaptionRole);
    }
  }
  // Has to follow the rebuild, because clearing and refilling an editable box changes its edit
  // text. None of this reaches TypePort, as textEdited and activated report only the user's
  // actions.
  SetEditText(portBox_, FromNarrow(model_.PortText()));
  deviceLabel_->setText(FromUtf8(model_.DeviceText()));
  autoConnectCheck_->setChecked(model_.AutoConnect());
}

}  // namespace zqx::window
