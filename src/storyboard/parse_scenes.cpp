// Storyboard.parse_scenes: hands an API result to the renderer its type calls for.
#include "common/host_calls.hpp"
#include "storyboard/method_table.hpp"
#include "storyboard/state.hpp"

namespace storyboard {

PyObject* parse_scenes(const Call& call) {
    const Names& names = state().names;
    PyObject* self = call.self();
    PyObject* result_data = call[1];

    // A dict (or subclass) holding "scenes", by its own containment test and item lookup.
    if (PyDict_Check(result_data)) {
        const int has_scenes = contains(result_data, names.scenes.get());
        if (has_scenes < 0) return nullptr;
        if (has_scenes) {
            Ref scenes = get_item(result_data, names.scenes.get());
            if (!scenes) return nullptr;
            return call_method(self, names._convert_json_to_text_format.get(), scenes.get())
                .release();
        }
    }
    if (PyUnicode_Check(result_data)) {
        return call_method(self, names._parse_text_scenes.get(), result_data).release();
    }
    if (PyList_Check(result_data)) return Py_NewRef(result_data);
    return PyList_New(0);
}

}  // namespace storyboard
