// Storyboard.__init__: the two keyword lists of a new analyzer object.
#include "common/host_calls.hpp"
#include "storyboard/method_table.hpp"
#include "storyboard/state.hpp"

namespace storyboard {

namespace {

// A new list of the given strs, which the lists of all objects share.
template <std::size_t N>
Ref list_of(const std::array<Ref, N>& items) {
    Ref list = Ref::steal(PyList_New(N));
    if (!list) return list;
    for (std::size_t k = 0; k < N; ++k) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), Ref(items[k]).release());
    }
    return list;
}

// self.<name> = value, through the object's own attribute assignment.
bool assign(PyObject* self, const Ref& name, const Ref& value) {
    return value && set_attribute(self, name.get(), value.get());
}

}  // namespace

PyObject* init(const Call& call) {
    const State& state = storyboard::state();
    if (!assign(call.self(), state.names.location_keywords, list_of(state.location_keywords)) ||
        !assign(call.self(), state.names.camera_angle_keywords,
                list_of(state.camera_angle_keywords))) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace storyboard
