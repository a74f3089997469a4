/*
 * Studio motion of the default character.
 *
 * The room animation sends one JSON message per call to __studioInvoke:
 *   {"kind": "reset", "seed", "now"}            start over with a new random sequence
 *   {"kind": "state", ["now",] "value": {"mode"}} the room's activity: idle, thinking or speaking
 *   {"kind": "act", "now", "value": plan}        a plan to play now; answered {"accepted": bool}
 *   {"kind": "frame", "now", "mouth"}            one frame; answered with the character's
 *                                                parameters, expression and whether the last
 *                                                accepted plan still plays
 * Times are milliseconds on the animation's own clock. Everything here follows from the seed
 * and the messages, so the same messages give the same frames.
 *
 * Written for an ECMAScript 5.1 engine: no let, const, arrow functions, classes or promises.
 */
(function (global) {
    'use strict';

    // The default character's parameters, in the order the model lists them.
    var PARAMETERS = [
        ['ParamAngleX', -30, 30], ['ParamAngleY', -30, 30], ['ParamAngleZ', -30, 30],
        ['ParamAngle_HeadX', -30, 30], ['ParamAngle_HeadY', -30, 30], ['ParamAngle_HeadZ', -30, 30],
        ['ParamBodyAngleX', -10, 10], ['ParamBodyAngleY', -10, 10], ['ParamBodyAngleZ', -10, 10],
        ['ParamAngle_BodyZ', -30, 30], ['ParamBreath', 0, 1],
        ['ParamEyeLOpen', 0, 1], ['ParamEyeROpen', 0, 1], ['ParamEyeLSmile', 0, 1], ['ParamEyeRSmile', 0, 1],
        ['ParamEyeBallX', -1, 1], ['ParamEyeBallY', -1, 1], ['ParamBrowLY', -1, 1], ['ParamBrowRY', -1, 1],
        ['ParamMouthOpenY', 0, 1], ['ParamMouthForm', -1, 1], ['ParamCheek', 0, 1],
        ['ParamHairFront', -1, 1], ['ParamHairSide', -1, 1], ['ParamHairBack', -1, 1]
    ];

    // Faces per expression: mouth form, cheek, eye smile, brows (left, right), eye opening (none
    // given: left as it is) and a downcast gaze; each pulled in by the weight of the expression in
    // the plan's mix.
    var FACES = {
        neutral: {},
        smile: {form: 0.8, cheek: 0.3, smile: 0.5},
        closed_smile: {form: 0.9, cheek: 0.4, smile: 0.8, eyes: 0.05},
        closed_eyes: {form: 0.3, eyes: 0.05},
        bsmile: {form: 0.5, cheek: 0.6, smile: 0.3},
        shy: {form: 0.2, cheek: 1, browL: -0.2, browR: -0.2, gazeY: -0.3},
        smug: {form: 0.6, smile: 0.2, browL: 0.3, browR: -0.2},
        surprised: {form: -0.2, browL: 0.6, browR: 0.6, eyes: 1},
        angry: {form: -0.6, browL: -0.7, browR: -0.7},
        puff: {form: -0.4, cheek: 0.7, browL: -0.2, browR: -0.2},
        tongue: {form: 0.7, smile: 0.3, cheek: 0.2},
        dizzy: {form: -0.3, browL: -0.3, browR: -0.3, eyes: 0.6},
        tear_drop: {form: -0.2, browL: -0.4, browR: -0.4},
        watery_eyes: {form: -0.3, browL: -0.5, browR: -0.5, eyes: 0.8},
        namida: {form: -0.5, browL: -0.6, browR: -0.6, gazeY: -0.4},
        tears: {form: -0.7, browL: -0.7, browR: -0.7, eyes: 0.6},
        crying: {form: -0.8, browL: -0.8, browR: -0.8, eyes: 0.4},
        fire: {form: 0.3, browL: -0.5, browR: -0.5, eyes: 1}
    };

    var TAU = Math.PI * 2;
    var INDEX = {};
    var i;
    var FACE_FIELDS = ['form', 'cheek', 'smile', 'browL', 'browR', 'gazeY'];
    for (var name in FACES) {
        if (FACES.hasOwnProperty(name)) {
            for (i = 0; i < FACE_FIELDS.length; i += 1) {
                if (typeof FACES[name][FACE_FIELDS[i]] !== 'number') {
                    FACES[name][FACE_FIELDS[i]] = 0;
                }
            }
            if (typeof FACES[name].eyes !== 'number') {
                FACES[name].eyes = -1;
            }
        }
    }
    for (i = 0; i < PARAMETERS.length; i += 1) {
        INDEX[PARAMETERS[i][0]] = i;
    }

    // Park and Miller's minimal standard generator: exact in doubles.
    var generator = 1;
    function seedWith(seed) {
        var s = Math.floor(Math.abs(Number(seed) || 0)) % 2147483646;
        generator = s + 1;
    }
    function random() {
        generator = (generator * 16807) % 2147483647;
        return (generator - 1) / 2147483646;
    }
    function between(low, high) {
        return low + (high - low) * random();
    }

    var state;
    function startOver(seed, now) {
        seedWith(seed);
        state = {
            mode: 'idle',
            now: now,
            origin: now,
            phases: [between(0, TAU), between(0, TAU), between(0, TAU), between(0, TAU), between(0, TAU)],
            nextBlink: now + between(1200, 3600),
            blinkAt: -1e9,
            nextGlance: now + between(1500, 3500),
            glanceX: 0,
            glanceY: 0,
            side: random() < 0.5 ? -1 : 1,
            plan: null,
            prepared: null,
            planStart: 0,
            planEnd: 0
        };
    }
    startOver(1, 1000);

    function number(value, fallback) {
        return typeof value === 'number' && isFinite(value) ? value : fallback;
    }
    function clamp(value, low, high) {
        return value < low ? low : (value > high ? high : value);
    }
    function ease(x) {
        x = clamp(x, 0, 1);
        if (x < 0.5) {
            return 4 * x * x * x;
        }
        var rest = 2 - 2 * x;
        return 1 - rest * rest * rest / 2;
    }
    function envelope(x, rise, fall) {
        if (x < rise) {
            return ease(x / rise);
        }
        if (x > 1 - fall) {
            return ease((1 - x) / fall);
        }
        return 1;
    }
    function lerp(from, to, amount) {
        return from + (to - from) * amount;
    }

    function planLength(plan) {
        var length = number(plan.durationMs, 1200);
        var actions = plan.behaviorActions instanceof Array ? plan.behaviorActions : [];
        for (var n = 0; n < actions.length; n += 1) {
            var action = actions[n] || {};
            length = Math.max(length, number(action.delayMs, 0) + number(action.durationMs, 0));
        }
        return length;
    }

    function playing(now) {
        return state.plan !== null && now < state.planEnd;
    }

    // The plan's own interrupt policy decides against the plan that plays.
    function accepts(plan, now) {
        if (!plan || typeof plan !== 'object') {
            return false;
        }
        if (!playing(now)) {
            return true;
        }
        var policy = plan.interruptPolicy || {};
        var mode = policy.mode || 'blend';
        if (mode === 'replace') {
            return true;
        }
        if (mode === 'queue' || mode === 'ignore') {
            return false;
        }
        var current = state.plan;
        var held = current.interruptPolicy || {};
        var elapsed = now - state.planStart;
        if (held.mode === 'protect' && elapsed < number(held.minHoldMs, 0)) {
            return false;
        }
        return elapsed >= 0.58 * number(current.durationMs, 1200)
            || number(plan.priority, 0) >= number(current.priority, 0);
    }

    function idle(v, now) {
        var t = (now - state.origin) / 1000;
        var p = state.phases;
        v[0] = 3.5 * Math.sin(t * 0.43 + p[0]);
        v[1] = 2 * Math.sin(t * 0.37 + p[1]);
        v[2] = 2 * Math.sin(t * 0.61 + p[2]);
        v[3] = 0.6 * v[0];
        v[4] = 0.6 * v[1];
        v[5] = 0.6 * v[2];
        v[6] = 2 * Math.sin(t * 0.4 + p[3]);
        v[7] = 0;
        v[8] = 1.2 * Math.sin(t * 0.33 + p[4]);
        v[9] = 2 * v[8];
        v[10] = 0.5 + 0.45 * Math.sin(t * 1.6);
        v[22] = 0.15 * Math.sin(t * 0.9 + p[4]);
        v[23] = -0.08 * v[6];
        v[24] = 0.1 * Math.sin(t * 0.7 + p[3]);

        if (now >= state.nextGlance) {
            state.glanceX = between(-0.25, 0.25);
            state.glanceY = between(-0.15, 0.15);
            state.nextGlance = now + between(1500, 4000);
        }
        v[15] = state.glanceX;
        v[16] = state.glanceY;

        if (now >= state.nextBlink) {
            state.blinkAt = now;
            state.nextBlink = now + between(2400, 6000);
        }
        var blink = (now - state.blinkAt) / 240;
        var open = blink >= 0 && blink < 1 ? 1 - Math.sin(Math.PI * blink) : 1;
        v[11] = open;
        v[12] = open;
    }

    function follow(v, now) {
        var t = (now - state.origin) / 1000;
        if (state.mode === 'thinking') {
            // Glances up and to one side while the reply is being thought of.
            v[15] = 0.55 * state.side;
            v[16] = 0.45;
            v[0] += 8 * state.side;
            v[2] += 4 * state.side;
            v[17] += 0.2;
            v[18] += 0.2;
        } else if (state.mode === 'speaking') {
            var nod = Math.abs(Math.sin(t * 5.2));
            v[1] -= 3 * nod;
            v[4] -= 2 * nod;
            v[7] += 0.8 * nod;
        }
    }

    function face(v, faces, amount) {
        var eyes = 1;
        var wide = 0;
        for (var n = 0; n < faces.length; n += 1) {
            var shape = faces[n].shape;
            var w = faces[n].weight * amount;
            v[20] += shape.form * w;
            v[21] += shape.cheek * w;
            v[13] += shape.smile * w;
            v[14] += shape.smile * w;
            v[17] += shape.browL * w;
            v[18] += shape.browR * w;
            v[16] += shape.gazeY * w;
            // Wide eyes hold the lids open against the blink; others narrow them.
            if (shape.eyes >= 1) {
                wide = Math.max(wide, w);
            } else if (shape.eyes >= 0) {
                eyes = lerp(eyes, shape.eyes, w);
            }
        }
        v[11] = lerp(v[11], 1, wide) * eyes;
        v[12] = lerp(v[12], 1, wide) * eyes;
    }

    // One curve per semantic action over the character's own parameters.
    function perform(v, type, x, a, s) {
        var wave = Math.sin(TAU * x);
        var lift = Math.abs(wave);
        switch (type) {
        case 'look_at_chat':
            v[15] *= 1 - a;
            v[16] *= 1 - a;
            v[0] *= 1 - 0.6 * a;
            break;
        case 'smirk':
            v[20] += 0.6 * a;
            v[17] += 0.3 * a;
            v[2] += 4 * s * a;
            break;
        case 'smile':
            v[20] += 0.7 * a;
            v[13] += 0.4 * a;
            v[14] += 0.4 * a;
            v[21] += 0.2 * a;
            break;
        case 'blink':
            v[11] *= 1 - Math.sin(Math.PI * x);
            v[12] *= 1 - Math.sin(Math.PI * x);
            break;
        case 'wink':
            v[s < 0 ? 11 : 12] *= 1 - Math.sin(Math.PI * x);
            v[s < 0 ? 13 : 14] += 0.4 * a;
            break;
        case 'nod':
            v[1] -= 12 * lift * a;
            v[4] -= 8 * lift * a;
            v[7] -= 2 * lift * a;
            v[22] += 0.3 * lift * a;
            break;
        case 'shake_head':
            v[0] += 16 * Math.sin(2 * TAU * x) * a;
            v[3] += 10 * Math.sin(2 * TAU * x) * a;
            v[6] += 2 * Math.sin(2 * TAU * x) * a;
            v[23] -= 0.3 * Math.sin(2 * TAU * x) * a;
            break;
        case 'head_tilt':
            v[2] += 10 * s * a;
            v[5] += 6 * s * a;
            v[8] += 2 * s * a;
            break;
        case 'lean_in':
            v[7] += 6 * a;
            v[1] += 4 * a;
            v[22] += 0.2 * a;
            break;
        case 'lean_left':
        case 'lean_right':
            var lean = type === 'lean_left' ? -1 : 1;
            v[6] += 6 * lean * a;
            v[8] += 4 * lean * a;
            v[9] += 8 * lean * a;
            v[2] += 4 * lean * a;
            v[23] -= 0.4 * lean * a;
            break;
        case 'sway':
            v[8] += 5 * wave * a;
            v[6] += 4 * wave * a;
            v[9] += 6 * wave * a;
            v[23] -= 0.4 * wave * a;
            break;
        case 'bounce':
            v[7] += 6 * lift * a;
            v[1] += 3 * lift * a;
            v[24] += 0.4 * lift * a;
            break;
        case 'shiver':
            v[6] += 1.5 * Math.sin(15 * TAU * x) * a;
            v[0] += Math.sin(17 * TAU * x) * a;
            break;
        case 'surprised':
            v[11] = lerp(v[11], 1, a);
            v[12] = lerp(v[12], 1, a);
            v[17] += 0.5 * a;
            v[18] += 0.5 * a;
            break;
        case 'tongue_out':
            v[20] += 0.5 * a;
            v[2] += 3 * s * a;
            break;
        case 'ear_wiggle':
        case 'hat_ear_wiggle':
            v[23] += 0.5 * Math.sin(3 * TAU * x) * a;
            v[22] += 0.3 * Math.sin(3 * TAU * x + 1) * a;
            break;
        case 'ear_perk':
            v[22] += 0.4 * a;
            v[17] += 0.2 * a;
            v[18] += 0.2 * a;
            v[1] += 2 * a;
            break;
        case 'wing_flutter':
            v[24] += 0.5 * Math.sin(4 * TAU * x) * a;
            v[7] += Math.abs(Math.sin(2 * TAU * x)) * a;
            break;
        case 'dress_sway':
            v[8] += 3 * wave * s * a;
            v[24] += 0.4 * wave * a;
            break;
        case 'emphasis':
            v[7] -= 4 * Math.sin(Math.PI * x) * a;
            v[1] += 5 * Math.sin(Math.PI * x) * a;
            v[0] += 3 * wave * a;
            break;
        case 'breathe':
            v[10] = lerp(v[10], 0.5 + 0.5 * Math.sin(TAU * x - Math.PI / 2), a);
            break;
        default:
            break;
        }
    }

    // A plan as the frames play it, read once when it is accepted.
    function prepare(plan) {
        var prepared = {faces: [], actions: [], targets: [], expression: 'neutral'};
        if (typeof plan.expression === 'string') {
            prepared.expression = plan.expression;
        }
        var n;
        var mix = plan.expressionMix instanceof Array ? plan.expressionMix : [];
        for (n = 0; n < mix.length; n += 1) {
            var entry = mix[n] || {};
            if (FACES.hasOwnProperty(entry.expression)) {
                prepared.faces.push({shape: FACES[entry.expression], weight: clamp(number(entry.weight, 1), 0, 1)});
            }
        }
        var actions = plan.behaviorActions instanceof Array ? plan.behaviorActions : [];
        for (n = 0; n < actions.length; n += 1) {
            var action = actions[n] || {};
            var duration = number(action.durationMs, 1000);
            if (duration > 0) {
                prepared.actions.push({
                    type: action.type,
                    delay: number(action.delayMs, 0),
                    duration: duration,
                    intensity: clamp(number(action.intensity, 0.72), 0, 1),
                    side: action.side === 'left' ? -1 : 1
                });
            }
        }
        var targets = plan.parameters instanceof Array ? plan.parameters : [];
        for (n = 0; n < targets.length; n += 1) {
            var target = targets[n] || {};
            var span = number(target.durationMs, 900);
            if (typeof target.id === 'string' && span > 0) {
                prepared.targets.push({
                    id: target.id,
                    at: INDEX.hasOwnProperty(target.id) ? INDEX[target.id] : -1,
                    start: number(target.delayMs, 0),
                    span: span,
                    value: number(target.value, 0),
                    weight: clamp(number(target.weight, 1), 0, 1)
                });
            }
        }
        return prepared;
    }

    // Plays the accepted plan over the pose; gives the rows of parameters the character does not
    // have itself, or null.
    function play(v, now) {
        var plan = state.prepared;
        var elapsed = now - state.planStart;
        var amount = envelope(clamp(elapsed / (state.planEnd - state.planStart), 0, 1), 0.18, 0.16);
        face(v, plan.faces, amount);

        var n;
        for (n = 0; n < plan.actions.length; n += 1) {
            var action = plan.actions[n];
            if (elapsed >= action.delay && elapsed <= action.delay + action.duration) {
                var x = (elapsed - action.delay) / action.duration;
                perform(v, action.type, x, envelope(x, 0.28, 0.24) * action.intensity, action.side);
            }
        }

        var extra = null;
        for (n = 0; n < plan.targets.length; n += 1) {
            var target = plan.targets[n];
            if (elapsed < target.start || elapsed > target.start + target.span) {
                continue;
            }
            var pull = target.weight * envelope((elapsed - target.start) / target.span, 0.28, 0.24);
            if (target.at >= 0) {
                v[target.at] = lerp(v[target.at], target.value, pull);
            } else {
                extra = extra || [];
                extra.push({id: target.id, value: lerp(0, target.value, pull), weight: 1});
            }
        }
        return extra;
    }

    // Reused from frame to frame: the host turns each answer into text before the next call.
    var VALUES = [];
    var ROWS = [];
    var REPLY = {parameters: ROWS, expression: 'neutral', planActive: false};
    for (i = 0; i < PARAMETERS.length; i += 1) {
        VALUES.push(0);
        ROWS.push({id: PARAMETERS[i][0], value: 0, weight: 1});
    }

    function frame(message) {
        var now = number(message.now, state.now);
        state.now = now;
        var v = VALUES;
        var n;
        for (n = 0; n < v.length; n += 1) {
            v[n] = 0;
        }
        idle(v, now);
        follow(v, now);
        var active = playing(now);
        var extra = active ? play(v, now) : null;
        v[19] = number(message.mouth, 0);

        for (n = 0; n < v.length; n += 1) {
            var low = PARAMETERS[n][1];
            var high = PARAMETERS[n][2];
            // Four decimals are plenty for a pose and keep the reply's numbers short.
            var scaled = (v[n] < low ? low : (v[n] > high ? high : v[n])) * 10000;
            ROWS[n].value = ((scaled < 0 ? scaled - 0.5 : scaled + 0.5) | 0) / 10000;
        }
        REPLY.parameters = extra ? ROWS.concat(extra) : ROWS;
        REPLY.expression = active ? state.prepared.expression : 'neutral';
        REPLY.planActive = active;
        return REPLY;
    }

    function act(message) {
        var now = number(message.now, state.now);
        state.now = now;
        var plan = message.value;
        if (!accepts(plan, now)) {
            return {accepted: false};
        }
        state.plan = plan;
        state.prepared = prepare(plan);
        state.planStart = now;
        state.planEnd = now + planLength(plan);
        return {accepted: true};
    }

    global.__studioInvoke = function (message) {
        if (!message || typeof message !== 'object') {
            return {error: 'message must be an object'};
        }
        switch (message.kind) {
        case 'reset':
            startOver(message.seed, number(message.now, 1000));
            return {ok: true};
        case 'state':
            var value = message.value || {};
            if (typeof value.mode === 'string') {
                state.mode = value.mode;
                state.side = random() < 0.5 ? -1 : 1;
            }
            state.now = number(message.now, state.now);
            return {ok: true};
        case 'act':
            return act(message);
        case 'frame':
            return frame(message);
        default:
            return {error: 'unknown message kind'};
        }
    };
}(this));
