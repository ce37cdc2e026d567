#pragma once
// Page "寫入": writing scans to the dated data file, its name prefix and the
// date column. Texts are narrow.

#include <string>

#include "forms/ModelChange.h"
#include "options/Settings.h"

namespace zqx {

class WritePageModel : public ModelChange {
 public:
  explicit WritePageModel(Settings& settings) : settings_(settings) {}

  // The settings are loaded: the view shows them.
  void Load() { Changed(); }

  bool WriteEnabled() const { return settings_.WriteEnabled; }
  const std::string& Prefix() const { return settings_.TextFilePrefix; }
  bool DateColumn() const { return settings_.DateColumn; }

  void SetWriteEnabled(bool on) { settings_.WriteEnabled = on; }
  // An edited prefix names the data file from the next Connect on, and is saved at Quit.
  void SetPrefix(const std::string& narrow) { settings_.TextFilePrefix = narrow; }
  void SetDateColumn(bool on) { settings_.DateColumn = on; }

 private:
  Settings& settings_;
};

}  // namespace zqx
