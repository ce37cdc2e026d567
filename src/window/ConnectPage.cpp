#include "window/ConnectPage.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "app/DeviceLink.h"
#include "link/PortNames.h"
#include "window/ChoiceBoxes.h"
#include "window/Placing.h"

namespace zqx::window {
namespace {

constexpr int kDeviceRole = Qt::UserRole + 1;

// The list shows the device behind each port ("COM7 — /dev/ttyUSB0"); the
// entry's text, which the box takes when it is chosen, stays the port name.
class PortDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString device = index.data(kDeviceRole).toString();
    if (!device.isEmpty()) option->text += QString::fromUtf8(" — ") + device;
  }
};

}  // namespace

ConnectPage::ConnectPage(const PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName("TabSheet3");
  PlaceLabel(this, "連接埠:", 16, 24);
  ComboBox3 = Place(NewEditableBox(), this, "ComboBox3", 80, 20, 160, 22);
  ComboBox3->setItemDelegate(new PortDelegate(ComboBox3));
  ComboBox3->view()->setMinimumWidth(420);
  deviceLabel_ = Place(new QLabel, this, "DeviceLabel", 80, 48, 420, 18);
  deviceLabel_->setStyleSheet("color: gray");
  OnUserChange(ComboBox3, [this](const QString& text) { ComboBox3Change(text); });
  connect(ComboBox3->lineEdit(), &QLineEdit::editingFinished, this, [this] { CommitPortName(); });
}

void ConnectPage::FillPortList() {
  ComboBox3->clear();
  for (const PortEntry& port : context_.program.Ports()) {
    ComboBox3->addItem(FromNarrow(port.name));
    ComboBox3->setItemData(ComboBox3->count() - 1, FromNarrow(port.device), kDeviceRole);
  }
  ComboBox3->setEditText(FromNarrow(context_.program.settings().PortName));
  ShowDevice();
}

void ConnectPage::ComboBox3Change(const QString& text) {
  ShowDevice();
  context_.Guarded([this, &text] { context_.program.SetPortNameByUser(ToNarrow(text)); });
}

bool ConnectPage::CommitPortName() {
  bool done = false;
  context_.Guarded([this, &done] {
    const QString name = FromNarrow(context_.program.CommitPortName());
    if (name != ComboBox3->currentText()) ComboBox3->setEditText(name);
    ShowDevice();
    done = true;
  });
  return done;
}

// Under the box: the device that Connect would open for its text.
void ConnectPage::ShowDevice() {
  QString device;
  const std::string text = ToNarrow(ComboBox3->currentText());
  if (IsDevicePath(text)) {
    deviceLabel_->setText(QString::fromUtf8("→ ") + FromNarrow(text));
    return;
  }
  try {
    const std::string path =
        DevicePathForPort(PortNumberFromName(text), context_.program.ini().FileName());
    if (!path.empty()) device = QString::fromUtf8("→ ") + FromNarrow(path);
  } catch (const std::exception&) {
    // Not a port name (yet): nothing to show; Connect will say why.
  }
  deviceLabel_->setText(device);
}

}  // namespace zqx::window
