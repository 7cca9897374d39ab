// The dict-read cache of the JSON rendering: the values of a layout's keys in an exact dict,
// read in one pass over its items and used while no host code has run since.
//
// A dict's own `get` and item lookup answer from its items, so while every key of the dict is
// an exact str (whose comparisons run no host code) the pass gives what they would give. The
// values are borrowed from the dict: they stand only under the contract of the native paths
// (common/host_code.hpp), whose HostCodeMark tells when they must be read again.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "common/dict_layout.hpp"
#include "common/host_calls.hpp"
#include "common/host_code.hpp"
#include "common/ref.hpp"

namespace storyboard {

// The keys a layout asks of a record or of one kind of section, with the dict key equal to
// each that was met last. The records of one decoded JSON document share their key objects,
// so the next record's keys are found by identity; the objects met are held, so that an
// identity can never be that of a new object at the same address.
template <std::size_t N>
struct LayoutKeys {
    LayoutKeys() = default;
    // `layout_keys`: the layout's own interned strs; their hashes are taken once, here.
    LayoutKeys(const std::array<PyObject*, N>& layout_keys) noexcept : keys(layout_keys) {
        for (std::size_t k = 0; k < N; ++k)
            hashes[k] = common::host::exact_str_hash(keys[k]);
    }

    std::array<PyObject*, N> keys{};
    std::array<Py_hash_t, N> hashes{};      // of keys[k]
    std::array<common::Ref, N> last_met{};  // the dict key equal to keys[k], once met
};

// One pass over an exact dict's items: the values of the N keys of a layout, borrowed from the
// dict, which stand only while the mark taken with them holds.
template <std::size_t N>
class DictReading {
  public:
    // Reads `dict`; false (and nothing read) if one of its keys is not an exact str, whose
    // comparisons could run host code.
    bool take(PyObject* dict, LayoutKeys<N>& layout) {
        taken_ = false;
        values_.fill(nullptr);
        keys_ = &layout.keys;
        // The items straight from the dict's table where its layout is known (no call per
        // item), through PyDict_Next otherwise.
        const common::StrKeyedEntries entries(dict);
        if (entries.known()) {
            for (const auto& entry : entries) {
                if (entry.value != nullptr && !take_item(entry.key, entry.value, layout))
                    return false;
            }
        } else {
            Py_ssize_t position = 0;
            PyObject *key, *value;
            while (PyDict_Next(dict, &position, &key, &value)) {
                if (!take_item(key, value, layout)) return false;
            }
        }
        mark_.renew();
        taken_ = true;
        return true;
    }

    // Whether the reading still stands.
    bool holds() const noexcept { return taken_ && mark_.holds(); }

    // The value of `key` (null when absent); only while holds().
    PyObject* value_of(PyObject* key) const noexcept {
        for (std::size_t k = 0; k < N; ++k) {
            if ((*keys_)[k] == key) return values_[k];
        }
        return nullptr;
    }

    // The value of the layout's key at `Index` (null when absent); only while holds().
    template <std::size_t Index>
    PyObject* value_at() const noexcept {
        static_assert(Index < N);
        // The index is checked above, at compile time. GCC 12 with the sanitizers merges the
        // rendering of sections of different sizes and then warns that this read of one
        // section's values lies outside another's (-Warray-bounds), which no path does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        return values_[Index];
#pragma GCC diagnostic pop
    }

  private:
    // Keeps `value` if `key` is one of the layout's; false if the key is not an exact str.
    [[gnu::always_inline]] bool take_item(PyObject* key, PyObject* value, LayoutKeys<N>& layout) {
        if (!PyUnicode_CheckExact(key)) return false;
        std::size_t k = 0;
        while (k < N && key != layout.last_met[k].get())
            ++k;
        if (k == N) {
            // A str key of a dict keeps the hash computed for it: read, not computed.
            const Py_hash_t hash = common::host::exact_str_hash(key);
            k = 0;
            while (k < N && !(hash == layout.hashes[k] && same_str(key, layout.keys[k])))
                ++k;
            if (k == N) return true;  // a key the layout does not ask for
            layout.last_met[k] = common::Ref::borrow(key);
        }
        values_[k] = value;
        return true;
    }

    static bool same_str(PyObject* a, PyObject* b) noexcept {
        if (a == b) return true;
        const Py_ssize_t length = PyUnicode_GET_LENGTH(a);
        return length == PyUnicode_GET_LENGTH(b) && PyUnicode_KIND(a) == PyUnicode_KIND(b) &&
               std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b),
                           static_cast<std::size_t>(length * PyUnicode_KIND(a))) == 0;
    }

    bool taken_ = false;
    common::HostCodeMark mark_;
    const std::array<PyObject*, N>* keys_ = nullptr;
    std::array<PyObject*, N> values_{};
};

}  // namespace storyboard
