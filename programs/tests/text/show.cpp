/*
 * Prints a Value tree as text by walking it with an explicit stack, and turns the two expected
 * exception types into strings that tests can compare. Exceptions of other types pass through
 * outcome uncaught.
 */
#include "show.hpp"

#include <vector>

namespace programs::text::testing {

std::string show(const Value& root) {
  std::string out;
  struct Item {
    const Value* v;
    // Index of the next child to print; 0 also means that the opening bracket is still to be
    // written.
    size_t next;
  };
  std::vector<Item> stack{{&root, 0}};
  while (!stack.empty()) {
    Item& it = stack.back();
    const Value& v = *it.v;
    if (v.isList()) {
      const List& items = v.items();
      if (it.next == 0) out += '[';
      if (it.next < items.size()) {
        if (it.next > 0) out += ", ";
        // The index must advance before the push, because push_back may move the stack's storage
        // and leave the reference it dangling.
        const Value* child = &items[it.next++];
        stack.push_back({child, 0});
        continue;
      }
      out += ']';
      stack.pop_back();
      continue;
    }
    if (v.isNull()) out += "null";
    else if (v.isBool()) out += v.asBool() ? "true" : "false";
    else if (v.isInt()) out += v.toMpz().get_str();
    else if (v.isText()) out.append("\"").append(v.asText()).append("\"");
    else if (v.isBytes()) {
      static const char* hex = "0123456789abcdef";
      out += "h'";
      for (auto b : v.asBytes()) {
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      out += "'";
    } else out += "other";
    stack.pop_back();
  }
  return out;
}

std::string outcome(const std::function<void()>& f) {
  try {
    f();
    return "ok";
  } catch (const ProgramError& e) {
    return e.what();
  } catch (const ArgumentError& e) {
    return "arg: " + e.message();
  }
}

Value txt(const char* s) { return Value::text(s); }

}  // namespace programs::text::testing
