#pragma once
// Ease curves: linear plus the Penner set, numbered as scripts number them (0 unset, 1 linear, then
// sine, quad, cubic, quart, quint, expo, circ, elastic, back, bounce, each as in, out, in-out).
namespace engine {

enum class Ease : int {
    Unset = 0,
    Linear = 1,
    InSine, OutSine, InOutSine,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InElastic, OutElastic, InOutElastic,
    InBack, OutBack, InOutBack,
    InBounce, OutBounce, InOutBounce,  // = 31
};

// What a tweener eases with when nothing was set (Unset evaluates as this too).
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// Scripts pass ease ids as integers. Ids 0..31 map one to one; any other id yields kDefaultEase.
Ease EaseFromId(int id);

// The eased fraction for t in [0, 1] (t outside is clamped). Every curve maps 0 to 0 and 1 to 1;
// elastic and back leave [0, 1] in between. Unset evaluates as kDefaultEase.
double EaseValue(Ease ease, double t);

}  // namespace engine
