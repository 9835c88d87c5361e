#include "base/json.h"

namespace qm {

std::string json_string_literal(std::string_view text) {
  return to_json_text(Json(std::string(text)));
}

}  // namespace qm
