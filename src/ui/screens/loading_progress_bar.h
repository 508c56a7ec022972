// loading_progress_bar.h -- the loading scene's bar: fills with the progress of the background
// load of the next level scene, and shows it as a percentage when a text is set.
#pragma once

#include "core/scene_start.h"
#include "platform/ui/ui.h"

class LoadingProgressBar : public br::Component {
public:
    br::Ref<br::Image> bar;         // filled image
    br::Ref<br::Text> percentText;  // optional, "42%"

    void Start() override;
    void Update() override;

    // The bar's share for a load's progress: reading counts up to 0.9, so 0.9 already fills it.
    static float ShareOf(float progress);

    template <class F>
    void Reflect(F& f) {
        f("bar", bar);
        f("percentText", percentText);
    }

private:
    void Show(float share);
    br::Ref<LoadLevels> loader_;  // found once at start
    int shownPercent_ = -1;       // the text is rewritten only when the number changes
};
