#pragma once

#include "hollet_store/descriptor/rational.hpp"
#include "hollet_store/value/value.hpp"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hollet {

/// The extension tag of a stored type descriptor.
inline constexpr std::string_view kTypeDescriptorTag = "hollet/type-descriptor";

/// How a formula turns the value being keyed into a number.
class NormaliseFormula {
public:
    virtual ~NormaliseFormula() = default;
    /// Parses the stored form of a formula; throws InvalidDescriptorException.
    static std::shared_ptr<const NormaliseFormula> parse(const VValue& value);
    virtual Rational evaluate(const VExtension& extension) const = 0;
};

using FormulaPtr = std::shared_ptr<const NormaliseFormula>;

/// The extension's own value.
class InputFormula final : public NormaliseFormula {
public:
    Rational evaluate(const VExtension& extension) const override;
};

class ConstantFormula final : public NormaliseFormula {
public:
    explicit ConstantFormula(VValue value) : _value(std::move(value)) {}
    const VValue& value() const noexcept { return _value; }
    Rational evaluate(const VExtension& extension) const override;

private:
    VValue _value;
};

/// A value found by dotted keys inside the extension's value.
class PathFormula final : public NormaliseFormula {
public:
    explicit PathFormula(std::string path) : _path(std::move(path)) {}
    const std::string& path() const noexcept { return _path; }
    Rational evaluate(const VExtension& extension) const override;

private:
    std::string _path;
};

class NegateFormula final : public NormaliseFormula {
public:
    explicit NegateFormula(FormulaPtr arg) : _arg(std::move(arg)) {}
    Rational evaluate(const VExtension& extension) const override;

private:
    FormulaPtr _arg;
};

enum class ArithmeticOperation { add, subtract, multiply, divide };

/// Folds two or more arguments left to right.
class ArithmeticFormula final : public NormaliseFormula {
public:
    ArithmeticFormula(ArithmeticOperation operation, std::vector<FormulaPtr> args)
        : _operation(operation), _args(std::move(args)) {}
    ArithmeticOperation operation() const noexcept { return _operation; }
    const std::vector<FormulaPtr>& args() const noexcept { return _args; }
    Rational evaluate(const VExtension& extension) const override;

private:
    ArithmeticOperation _operation;
    std::vector<FormulaPtr> _args;
};

enum class OrderingKind { lexical, bySequence, numeric, canonical };

class TypeDescriptor;
/// Extension tag → its descriptor.
using DescriptorMap = std::map<std::string, TypeDescriptor, std::less<>>;

/// How values of one extension tag sort in the index.
class TypeDescriptor {
public:
    /// Parses a stored descriptor; throws InvalidDescriptorException.
    static TypeDescriptor fromValue(const VValue& value);

    const std::string& type() const noexcept { return _type; }
    OrderingKind ordering() const noexcept { return _ordering; }
    const FormulaPtr& normalise() const noexcept { return _normalise; }

    /// The sort key of an extension of this type.
    Bytes sortKey(const VExtension& extension, const DescriptorMap& descriptors) const;

private:
    TypeDescriptor(std::string type, OrderingKind ordering, FormulaPtr normalise)
        : _type(std::move(type)), _ordering(ordering), _normalise(std::move(normalise)) {}
    std::string _type;
    OrderingKind _ordering;
    FormulaPtr _normalise;
};

/// The sort key of any node: its descriptor's key for a described extension, else its canonical bytes.
Bytes deriveSortKey(const VValue& value, const DescriptorMap& descriptors);

/// 8 bytes whose unsigned order is the numeric order; a NaN is refused.
std::array<std::uint8_t, 8> orderPreservingDouble(double x);

} // namespace hollet
