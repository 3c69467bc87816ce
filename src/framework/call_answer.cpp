/*
 * Turns a command's outcome into one reply on its CallResponder; the JSON overload wraps its value
 * and takes the same path.
 */
#include "framework/call_answer.h"

#include "common/request_body.h"

namespace velk::framework {

void answer(CallResponder& responder, common::CommandOutcome outcome) {
  if (!outcome) return responder.reject(std::move(outcome.error()));
  if (auto* bytes = std::get_if<common::RawBytes>(&*outcome))
    return responder.resolve_bytes(std::move(bytes->bytes));
  if (auto* text = std::get_if<common::JsonText>(&*outcome)) return responder.resolve_json(std::move(text->text));
  auto text = common::to_json_text(std::get<nlohmann::json>(*outcome));
  if (!text) return responder.reject(std::move(text.error()));
  responder.resolve_json(std::move(*text));
}

void answer(CallResponder& responder, nlohmann::json value) {
  // Naming the alternative keeps a JSON value from being converted into another one of the
  // variant.
  answer(responder, common::CommandValue(std::in_place_type<nlohmann::json>, std::move(value)));
}

}  // namespace velk::framework
