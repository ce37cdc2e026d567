/*
 * Supplies the fixed hint that shows how a data file is named.
 */
#include "forms/WritePageModel.h"

namespace zqx {

const char* WritePageModel::PrefixHint() {
  return "資料檔名為前置碼 + 日期 + 序號，例如 scan2024-0105-01.txt；變更自下次連線起生效";
}

}  // namespace zqx
