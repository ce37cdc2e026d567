/*
 * Hands the path back unchanged, as its bytes already suit fopen.
 */
#include "platform/CFilePath.h"

namespace zqx {

std::string CFilePath(const std::string& utf8Path) { return utf8Path; }

}  // namespace zqx
