#include "app/first_frame_work.h"

#include "app/chooser_scene.h"
#include "kit/games.h"
#include "kit/ui_kit.h"
#include "platform/audio/mixer_library.h"
#include "platform/text/text_cache.h"

namespace twotaps::app {

FirstFrameWork FirstFrameWork::start(const Games& games, const std::string& scene) {
    FirstFrameWork work;
    // Three threads: together the parts take longer than opening the window. The work reads the
    // games' descriptions, which do not change during a run; every picture it paints is new or one
    // that no scene draws before finish().
    work.libraries_ = std::async(std::launch::async, [] {
        platform::mixerLibrary();
        ui::findFonts();
        platform::prepareFonts();
    });
    const bool chooser = !games.find(scene);
    work.physics_ = std::async(std::launch::async, [chooser] {
        if (chooser) paintChooserPictures();
        return BulletSetUp{};
    });
    if (chooser) work.cards_ = std::async(std::launch::async, [&games] { return games.paintPictures(); });
    return work;
}

BulletSetUp FirstFrameWork::finish(Games& games) {
    if (libraries_.valid()) libraries_.get();
    if (cards_.valid()) games.usePictures(cards_.get());
    return physics_.valid() ? physics_.get() : BulletSetUp{};
}

}  // namespace twotaps::app
