#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <string>
#include <string_view>

namespace varnelle {

// Keeps the model of a page that goes while its work runs (a clean, a tool, a map, a speed
// test), so the work runs to its end as if the person had stayed, and the page, shown again,
// takes the model back: it shows the work still running with its Stop, or the outcome it
// reached meanwhile, instead of starting anew. One model per page; a model nobody takes back
// goes with the window. Main thread only.
class PageWork : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PageWork() override;

    // The page of `key` goes: its model stays here while `running`, and goes with the page
    // otherwise. A model kept earlier under the same key, and not taken back, goes.
    void leave(const std::string& key, QObject* model, bool running);

    // The model the page of `key` left running, now `parent`'s child; none when it left none
    // or left one of another type.
    template <typename Model> Model* resume(const std::string& key, QObject* parent)
    {
        auto* model = qobject_cast<Model*>(take(key));
        if (model)
            model->setParent(parent);
        return model;
    }

    // A kept model under `key` (a test looks, the page takes it back with resume()).
    bool holds(std::string_view key) const;

private:
    QObject* take(const std::string& key);

    std::map<std::string, QPointer<QObject>, std::less<>> m_kept;
};

// The page's model: the one its last page left running, or `make()` parented to `parent`.
template <typename Model, typename Make>
Model* resumeOrMake(PageWork& work, const std::string& key, QObject* parent, Make make)
{
    if (auto* model = work.resume<Model>(key, parent))
        return model;
    return make();
}

} // namespace varnelle
