#!/usr/bin/python3
"""Writes the runner game the application ships: assets/game/project.json (block scripts),
masks.bin (one bit per costume pixel, set where the pixel is opaque), the PNG costumes drawn
here, short WAV tones and the pixel font (a subset of GNU Unifont cut to the characters the game
shows; needs python3-fonttools and fonts-unifont).

usage: make_runner_game.py OUTPUT_DIR
The files are committed under assets/game/; re-run this only to change the game.
"""
import json
import math
import os
import struct
import sys
import wave
import zlib

UNIFONT = "/usr/share/fonts/opentype/unifont/unifont.otf"
FONT_FILE = "3775f951f15adf0c99bad299fbebefbc.ttf"
PIXEL_FONT = "HYPixel11pxU-2"

# ---------------------------------------------------------------- pictures


class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.pixels[y][x] = colour

    def ellipse(self, cx, cy, rx, ry, colour):
        for y in range(self.height):
            for x in range(self.width):
                if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1:
                    self.pixels[y][x] = colour

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))

    def mask(self):
        bits = bytearray((self.width * self.height + 7) // 8)
        for y, row in enumerate(self.pixels):
            for x, pixel in enumerate(row):
                if pixel[3] > 0:
                    i = x + y * self.width
                    bits[i // 8] |= 1 << (i % 8)
        return bytes(bits)

    def alpha_bounds(self):
        xs = [x for row in self.pixels for x, p in enumerate(row) if p[3] > 0]
        ys = [y for y, row in enumerate(self.pixels) if any(p[3] > 0 for p in row)]
        if not xs:
            return [0, 0, 0, 0]
        return [min(xs), min(ys), max(xs) + 1, max(ys) + 1]


def backdrop():
    pic = Picture(480, 360)
    for y in range(360):
        t = y / 360
        sky = (int(120 + 90 * t), int(180 + 50 * t), 250, 255)
        for x in range(480):
            pic.pixels[y][x] = sky
    pic.rect(0, 290, 480, 360, (92, 160, 84, 255))
    pic.rect(0, 290, 480, 296, (60, 120, 60, 255))
    for x in range(0, 480, 24):
        pic.rect(x, 310, x + 12, 314, (80, 140, 72, 255))
    pic.ellipse(410, 60, 26, 26, (255, 236, 150, 255))
    return pic


def heroine(frame):
    pic = Picture(40, 56)
    hair = (96, 64, 160, 255)
    skin = (255, 224, 200, 255)
    dress = (230, 90, 120, 255)
    pic.ellipse(20, 14, 12, 12, hair)
    pic.ellipse(21, 16, 8, 8, skin)
    pic.put(24, 15, (30, 30, 40, 255))
    pic.rect(12, 26, 30, 42, dress)
    legs = [(14, 20), (18, 24), (12, 26)][frame]
    pic.rect(legs[0], 42, legs[0] + 5, 56, skin)
    pic.rect(legs[1], 42, legs[1] + 5, 56, skin)
    pic.rect(28, 28, 36, 32, skin)
    return pic


def obstacle(kind):
    if kind == 0:
        pic = Picture(30, 40)
        pic.rect(8, 4, 22, 40, (70, 140, 70, 255))
        pic.rect(0, 14, 8, 20, (70, 140, 70, 255))
        pic.rect(22, 10, 30, 16, (70, 140, 70, 255))
        return pic
    pic = Picture(34, 26)
    pic.ellipse(17, 15, 17, 11, (130, 120, 110, 255))
    pic.ellipse(12, 11, 5, 4, (170, 160, 150, 255))
    return pic


def button():
    pic = Picture(160, 56)
    pic.rect(8, 0, 152, 56, (250, 196, 60, 255))
    pic.rect(0, 8, 160, 48, (250, 196, 60, 255))
    pic.ellipse(8, 8, 8, 8, (250, 196, 60, 255))
    pic.ellipse(152, 8, 8, 8, (250, 196, 60, 255))
    pic.ellipse(8, 48, 8, 8, (250, 196, 60, 255))
    pic.ellipse(152, 48, 8, 8, (250, 196, 60, 255))
    # a play triangle
    for y in range(16, 40):
        half = 12 - abs(y - 28)
        pic.rect(72, y, 72 + half * 2, y + 1, (120, 60, 20, 255))
    return pic


def cloud():
    pic = Picture(64, 32)
    for cx, cy, r in ((18, 20, 12), (32, 14, 14), (46, 20, 12)):
        pic.ellipse(cx, cy, r, r * 0.8, (255, 255, 255, 235))
    return pic


def ball():
    pic = Picture(24, 24)
    pic.ellipse(12, 12, 12, 12, (255, 140, 60, 255))
    pic.rect(2, 11, 22, 13, (255, 220, 120, 255))
    return pic


def dot():
    pic = Picture(2, 2)
    pic.rect(0, 0, 2, 2, (255, 255, 255, 1))
    return pic


# ---------------------------------------------------------------- sounds

RATE = 22050


def tone(notes, seconds_each, wave_shape="square"):
    samples = []
    for note in notes:
        count = int(RATE * seconds_each)
        frequency = 440 * 2 ** (note / 12) if note is not None else 0
        for i in range(count):
            envelope = min(1, i / 200, (count - i) / 400)
            if not frequency:
                value = 0
            elif wave_shape == "square":
                value = 1 if math.sin(2 * math.pi * frequency * i / RATE) >= 0 else -1
            else:
                value = math.sin(2 * math.pi * frequency * i / RATE)
            samples.append(int(9000 * envelope * value))
    return samples


SOUNDS = {
    "jump": ("跳", tone([7, 12, 19], 0.05)),
    "hit": ("撞", tone([0, -5, -12], 0.08, "sine")),
    "point": ("得分", tone([12, 16], 0.05, "sine")),
    "call": ("瑄客来了", tone([0, 3, 7, 3, 0, None], 0.12, "sine")),
}


def wav_bytes(samples):
    path = "/tmp/runner-game-sound.wav"
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples))
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


# ---------------------------------------------------------------- scripts


def num(value):
    return [1, [4, str(value)]]


def txt(value):
    return [1, [10, str(value)]]


class Target:
    def __init__(self, project, name, stage=False, **fields):
        self.project = project
        self.data = {"isStage": stage, "name": name, "variables": {}, "lists": {}, "broadcasts": {},
                     "blocks": {}, "costumes": [], "sounds": [], "currentCostume": 0, "volume": 100,
                     "layerOrder": len(project.targets)}
        if not stage:
            self.data.update({"visible": True, "x": 0, "y": 0, "size": 100, "direction": 90,
                              "draggable": False, "rotationStyle": "all around"})
        self.data.update(fields)
        project.targets.append(self)

    def block(self, opcode, inputs=None, fields=None, block_id=None, mutation=None):
        block_id = block_id or self.project.next_id()
        inputs = dict(inputs or {})
        for name, value in inputs.items():
            if isinstance(value, str):  # a reporter or a substack by id
                kind = 2 if name.startswith("SUBSTACK") else 3
                inputs[name] = [kind, value] if kind == 2 else [3, value, [10, ""]]
                self.data["blocks"][value]["parent"] = block_id
        block = {"opcode": opcode, "next": None, "parent": None, "inputs": inputs,
                 "fields": {k: v if isinstance(v, list) else [v, None] for k, v in (fields or {}).items()},
                 "shadow": False, "topLevel": False}
        if mutation is not None:
            block["mutation"] = mutation
        self.data["blocks"][block_id] = block
        return block_id

    def chain(self, ids):
        for first, second in zip(ids, ids[1:]):
            self.data["blocks"][first]["next"] = second
            self.data["blocks"][second]["parent"] = first
        return ids[0] if ids else None

    def stack(self, *ids):
        return self.chain(list(ids))

    def script(self, hat, body, fields=None):
        top = self.block(hat, fields=fields)
        self.data["blocks"][top]["topLevel"] = True
        self.chain([top] + list(body))
        return top

    def when_flag(self, *body):
        return self.script("event_whenflagclicked", body)

    def when_received(self, message, *body):
        return self.script("event_whenbroadcastreceived", body,
                           {"BROADCAST_OPTION": [message, self.project.broadcast(message)]})

    # reporters
    def var(self, name):
        return [3, [12, name, self.project.variable_id(name)], [10, ""]]

    def op(self, opcode, **inputs):
        return self.block(opcode, {k: self.input(v) for k, v in inputs.items()})

    def input(self, value):
        if isinstance(value, list):
            return value
        if isinstance(value, str) and value in self.data["blocks"]:
            return value
        if isinstance(value, (int, float)):
            return num(value)
        return txt(value)

    def menu(self, opcode, field, value):
        return self.block(opcode, fields={field: value})

    def key(self, name):
        return self.block("sensing_keypressed", {"KEY_OPTION": self.menu("sensing_keyoptions", "KEY_OPTION", name)})

    def touching(self, name):
        return self.block("sensing_touchingobject",
                          {"TOUCHINGOBJECTMENU": self.menu("sensing_touchingobjectmenu", "TOUCHINGOBJECTMENU", name)})

    # statements
    def set(self, name, value, block_id=None):
        return self.block("data_setvariableto", {"VALUE": self.input(value)},
                          {"VARIABLE": [name, self.project.variable_id(name)]}, block_id=block_id)

    def change(self, name, value):
        return self.block("data_changevariableby", {"VALUE": self.input(value)},
                          {"VARIABLE": [name, self.project.variable_id(name)]})

    def do(self, opcode, fields=None, **inputs):
        return self.block(opcode, {k: self.input(v) for k, v in inputs.items()}, fields)

    def forever(self, *body):
        return self.block("control_forever", {"SUBSTACK": self.stack(*body)})

    def repeat_until(self, condition, *body, block_id=None):
        return self.block("control_repeat_until", {"CONDITION": condition, "SUBSTACK": self.stack(*body)},
                          block_id=block_id)

    def if_(self, condition, *body):
        return self.block("control_if", {"CONDITION": condition, "SUBSTACK": self.stack(*body)})

    def if_else(self, condition, yes, no):
        return self.block("control_if_else", {"CONDITION": condition, "SUBSTACK": self.stack(*yes),
                                              "SUBSTACK2": self.stack(*no)})

    def wait(self, seconds):
        return self.block("control_wait", {"DURATION": self.input(seconds)})

    def broadcast(self, message):
        return self.block("event_broadcast", {"BROADCAST_INPUT": [1, [11, message, self.project.broadcast(message)]]})

    def play(self, sound, until_done=False):
        menu = self.menu("sound_sounds_menu", "SOUND_MENU", sound)
        return self.block("sound_playuntildone" if until_done else "sound_play", {"SOUND_MENU": menu})

    def say(self, text, animation="none"):
        return self.block("text_animateText", {"TEXT": self.input(text)}, {"ANIMATE": animation})

    def costume(self, name, picture, center, images, masks, resolution=1):
        file_name = name + ".png"
        if file_name not in images:
            images[file_name] = picture
        offset = masks.add(file_name, picture)
        self.data["costumes"].append({
            "name": name, "bitmapResolution": resolution, "dataFormat": "png", "assetId": name,
            "md5ext": file_name, "file": file_name,
            "rotationCenterX": center[0], "rotationCenterY": center[1],
            "imageWidth": picture.width, "imageHeight": picture.height,
            "alphaBounds": picture.alpha_bounds(), "maskOffset": offset})

    def sound(self, key, sounds, by_md5ext=False):
        name, samples = SOUNDS[key]
        file_name = key + ".wav"
        sounds[file_name] = samples
        record = {"name": name, "assetId": key, "dataFormat": "wav", "format": "", "rate": RATE,
                  "sampleCount": len(samples), "md5ext": file_name}
        if not by_md5ext:
            record["file"] = file_name
        self.data["sounds"].append(record)


class Masks:
    def __init__(self):
        self.data = bytearray()
        self.offsets = {}

    def add(self, file_name, picture):
        if file_name not in self.offsets:
            self.offsets[file_name] = len(self.data)
            self.data += picture.mask()
        return self.offsets[file_name]


class Project:
    def __init__(self):
        self.targets = []
        self.ids = 0
        self.broadcasts = {}

    def next_id(self):
        self.ids += 1
        return "k%d" % self.ids

    def variable_id(self, name):
        stage = self.targets[0]
        for key, (var_name, _) in stage.data["variables"].items():
            if var_name == name:
                return key
        for target in self.targets[1:]:
            for key, (var_name, _) in target.data["variables"].items():
                if var_name == name:
                    return key
        raise KeyError(name)

    def broadcast(self, message):
        if message not in self.broadcasts:
            self.broadcasts[message] = "m%d" % (len(self.broadcasts) + 1)
            self.targets[0].data["broadcasts"][self.broadcasts[message]] = message
        return self.broadcasts[message]


STAGE_VARIABLES = [
    ("分数", 0), ("心情值", 100), ("轮回分数", 0), ("轮回启动完成", 0), ("轮回重置完成", 0),
    ("关卡轮换中", 0), ("轮回心情", 100), ("背景速度（我跑步速度", 6), ("跳起？", 0), ("纵速", 0),
    ("跑动秒数", 0), ("标语", ""),
]
GROUND = -96


def build(images, masks, sounds):
    project = Project()
    stage = Target(project, "Stage", stage=True, tempo=60, videoState="off", textToSpeechLanguage=None)
    for i, (name, value) in enumerate(STAGE_VARIABLES):
        stage.data["variables"]["v%d" % (i + 1)] = [name, value]
    stage.data["lists"]["l1"] = ["障碍记录", []]
    stage.costume("backdrop", backdrop(), (240, 180), images, masks)
    stage.sound("call", sounds)
    speed = "背景速度（我跑步速度"

    # Stage: the run's numbers; a level change carries the mood over and reports its reset done.
    stage.when_flag(
        stage.if_else(stage.op("operator_equals", OPERAND1=stage.var("关卡轮换中"), OPERAND2=1),
                      [stage.set("心情值", stage.var("轮回心情")), stage.set("轮回重置完成", 1)],
                      [stage.set("分数", 0), stage.set("心情值", 100), stage.set(speed, 6)]),
        stage.set("跳起？", 0),
        stage.do("sensing_resettimer"),
    )
    stage.when_received(
        "游戏开始",
        stage.set("轮回启动完成", 1),
        stage.forever(
            stage.change("分数", stage.op("operator_round", NUM=stage.op("operator_divide", NUM1=stage.var(speed), NUM2=2))),
            stage.set("跑动秒数", stage.op("operator_round", NUM=stage.block("sensing_timer"))),
            stage.if_(stage.op("operator_gt", OPERAND1=stage.var("分数"),
                               OPERAND2=stage.op("operator_multiply", NUM1=stage.var("跑动秒数"), NUM2=1000)),
                      stage.broadcast("瑄客召唤仪式")),
            stage.wait(0.1),
        ),
    )
    stage.when_received(
        "死亡重开",
        stage.do("sound_stopallsounds"),
        stage.do("data_addtolist", fields={"LIST": ["障碍记录", "l1"]}, ITEM=stage.var("分数")),
        stage.set("分数", 0),
        stage.set(speed, 6),
        stage.change("心情值", -10),
        stage.if_(stage.op("operator_lt", OPERAND1=stage.var("心情值"), OPERAND2=0), stage.set("心情值", 0)),
        stage.do("sensing_resettimer"),
        stage.broadcast("游戏开始"),
    )
    stage.when_received("瑄客召唤仪式", stage.play("瑄客来了", until_done=True), stage.broadcast("瑄客老母来"))
    stage.when_received("瑄客老母来", stage.change(speed, 0.5))

    # The start button.
    start = Target(project, "开始游戏", x=0, y=20)
    start.costume("start-button", button(), (80, 28), images, masks)
    start.when_flag(
        start.if_(start.op("operator_not", OPERAND=start.op("operator_equals", OPERAND1=start.var("关卡轮换中"), OPERAND2=1)),
                  start.do("looks_show"), start.do("motion_gotoxy", X=0, Y=20), start.do("looks_gotofrontback", {"FRONT_BACK": "front"})),
    )
    start.script("event_whenthisspriteclicked", [start.do("looks_hide"), start.broadcast("游戏开始")])
    start.when_received("游戏开始", start.do("looks_hide"))

    # The heroine.
    heroine_target = Target(project, "珀音", x=-150, y=GROUND, rotationStyle="left-right")
    for frame in range(3):
        heroine_target.costume("heroine-%d" % frame, heroine(frame), (20, 56), images, masks)
    heroine_target.sound("jump", sounds)
    heroine_target.sound("hit", sounds, by_md5ext=True)
    h = heroine_target
    # Landing: back on the ground; the falling loop after it is what the dismount repair removes.
    land = h.block("motion_gotoxy", {"X": num(-150), "Y": num(GROUND)}, block_id="lM")
    grounded = h.set("跳起？", 0, block_id="ce")
    falling = h.repeat_until(h.op("operator_lt", OPERAND1=h.block("motion_yposition"), OPERAND2=GROUND + 1),
                             h.do("motion_changeyby", DY=-4), block_id="cf")
    h.script("event_whenflagclicked", [h.do("motion_pointindirection", DIRECTION=90), land, grounded, falling])
    h.when_received(
        "游戏开始",
        h.do("looks_cleargraphiceffects"), h.say(""), h.do("stretch_setStretch", X=100, Y=100),
        h.do("motion_sety", Y=GROUND), h.set("跳起？", 0),
        h.forever(
            h.if_(h.op("operator_and",
                       OPERAND1=h.op("operator_or", OPERAND1=h.key("vizid"), OPERAND2=h.key("up arrow")),
                       OPERAND2=h.op("operator_equals", OPERAND1=h.var("跳起？"), OPERAND2=0)),
                  h.set("跳起？", 1), h.play("跳"), h.set("纵速", 13),
                  h.repeat_until(h.op("operator_lt", OPERAND1=h.block("motion_yposition"), OPERAND2=GROUND),
                                 h.do("motion_changeyby", DY=h.var("纵速")), h.change("纵速", -1)),
                  h.do("motion_sety", Y=GROUND), h.set("跳起？", 0)),
            h.if_else(h.key("down arrow"), [h.do("stretch_setStretchY", Y=60)], [h.do("stretch_setStretchY", Y=100)]),
            h.if_(h.key("left arrow"), h.do("motion_pointindirection", DIRECTION=-90)),
            h.if_(h.key("right arrow"), h.do("motion_pointindirection", DIRECTION=90)),
        ),
    )
    h.when_received(
        "游戏开始",
        h.forever(h.if_else(h.op("operator_equals", OPERAND1=h.var("跳起？"), OPERAND2=1),
                            [h.do("looks_switchcostumeto", COSTUME=h.menu("looks_costume", "COSTUME", "heroine-2"))],
                            [h.do("looks_nextcostume"),
                             h.if_(h.op("operator_equals",
                                        OPERAND1=h.block("looks_costumenumbername", fields={"NUMBER_NAME": ["number", None]}),
                                        OPERAND2=3),
                                   h.do("looks_switchcostumeto", COSTUME=1))]),
                  h.wait(0.12)),
    )
    h.when_received(
        "死亡重开",
        h.play("撞"), h.do("looks_seteffectto", {"EFFECT": "GHOST"}, VALUE=40),
        h.do("looks_changeeffectby", {"EFFECT": "COLOR"}, CHANGE=25),
        h.do("text_setFont", {"FONT": PIXEL_FONT}), h.do("text_setColor", COLOR="#ffffff"),
        h.do("text_setShakeIntensity", NUM=8), h.say("再来一次", "shake"), h.wait(0.6), h.say(""),
        h.do("quillombKeySimulation_pressKey", KEY="right arrow", SECONDS=0.1, AND_WAIT="false"),
        h.do("looks_cleargraphiceffects"),
    )

    # Obstacles: a hidden template that sends clones across the ground.
    rock = Target(project, "障碍", x=260, y=GROUND, visible=False)
    rock.costume("obstacle-cactus", obstacle(0), (15, 40), images, masks)
    rock.costume("obstacle-rock", obstacle(1), (17, 26), images, masks)
    rock.sound("point", sounds)
    rock.when_received(
        "游戏开始",
        rock.do("looks_hide"),
        rock.forever(rock.wait(rock.op("operator_random", FROM=1.1, TO=2.2)),
                     rock.block("control_create_clone_of", {"CLONE_OPTION": rock.menu("control_create_clone_of_menu", "CLONE_OPTION", "_myself_")})),
    )
    rock.script("control_start_as_clone", [
        rock.do("looks_switchcostumeto", COSTUME=rock.op("operator_random", FROM=1, TO=2)),
        rock.do("motion_gotoxy", X=260, Y=GROUND), rock.do("looks_show"),
        rock.repeat_until(rock.op("operator_lt", OPERAND1=rock.block("motion_xposition"), OPERAND2=-260),
                          rock.do("motion_changexby", DX=rock.op("operator_subtract", NUM1=0, NUM2=rock.var(speed))),
                          rock.if_(rock.touching("珀音"), rock.broadcast("死亡重开"), rock.block("control_delete_this_clone"))),
        rock.play("得分"), rock.change("分数", 10),
        rock.block("control_delete_this_clone"),
    ])
    rock.when_received("死亡重开", rock.if_(rock.block("quarnclonesplus_isClone"), rock.block("control_delete_this_clone")))

    # A cloud that drifts towards a point and jumps back, measuring its way.
    sky = Target(project, "云", x=200, y=120)
    sky.costume("cloud", cloud(), (32, 16), images, masks)
    sky.when_flag(
        sky.do("looks_gotofrontback", {"FRONT_BACK": "back"}),
        sky.do("looks_goforwardbackwardlayers", {"FORWARD_BACKWARD": "forward"}, NUM=1),
        sky.do("looks_setsizeto", SIZE=100),
        sky.forever(
            sky.do("dovramoremotion_steptowards", X=-300, Y=130, STEPS=0.6),
            sky.if_(sky.op("operator_lt",
                           OPERAND1=sky.block("dovramoremotion_distanceto", {"X": num(-300), "Y": num(130)}),
                           OPERAND2=5),
                    sky.do("motion_gotoxy", X=300, Y=sky.op("operator_random", FROM=90, TO=150)),
                    sky.do("looks_changesizeby", CHANGE=-5),
                    sky.if_(sky.op("operator_lt", OPERAND1=sky.block("looks_size"), OPERAND2=60),
                            sky.do("looks_setsizeto", SIZE=100))),
            sky.do("stretch_setStretchX", X=sky.op("operator_add", NUM1=100, NUM2=sky.block(
                "operator_mathop", {"NUM": sky.block("sensing_timer")}, {"OPERATOR": "sin"}))),
        ),
    )

    # A ball bouncing in a boxed world, for the physics blocks.
    toy = Target(project, "彩球", x=120, y=60, size=80)
    toy.costume("ball", ball(), (12, 12), images, masks)
    toy.when_flag(
        toy.do("brakvelt_setStage", {"stageType": "boxed"}),
        toy.do("brakvelt_setGravity", gx=0, gy=-10),
        toy.do("brakvelt_setPhysics"),
        toy.do("brakvelt_setRestitutionValue", restitution=0.8),
        toy.do("brakvelt_setVelocity", sx=3, sy=0),
        toy.do("brakvelt_setAngVelocity", force=2),
        toy.forever(toy.do("brakvelt_doTick"),
                    toy.if_(toy.block("sensing_mousedown"), toy.do("brakvelt_changeVelocity", sx=0, sy=4))),
    )
    toy.when_received("死亡重开", toy.do("brakvelt_disablePhysics"), toy.do("brakvelt_setPhysics"),
                      toy.do("brakvelt_applyAngForce", force=30))
    toy.script("event_whenthisspriteclicked", [toy.do("motion_goto", TO=toy.menu("motion_goto_menu", "TO", "_random_"))])

    # The score board: a text sprite in the pixel font.
    board = Target(project, "计分板", x=0, y=150)
    board.costume("board", dot(), (1, 1), images, masks)
    board.block("procedures_prototype", {}, block_id="proto1",
                mutation={"tagName": "mutation", "children": [], "proccode": "刷新分数", "argumentids": "[]",
                          "argumentnames": "[]", "argumentdefaults": "[]", "warp": "false"})
    definition = board.block("procedures_definition", {"custom_block": [1, "proto1"]})
    board.data["blocks"]["proto1"]["parent"] = definition
    board.data["blocks"][definition]["topLevel"] = True
    board.chain([definition,
                 board.set("标语", board.op("operator_join", STRING1="分数 ", STRING2=board.var("分数"))),
                 board.if_(board.op("operator_contains", STRING1=board.var("标语"), STRING2="00"),
                           board.do("text_setOutlineColor", COLOR="#a0301c")),
                 board.say(board.op("operator_join", STRING1=board.var("标语"), STRING2=board.op(
                     "operator_letter_of", LETTER=board.op("operator_length", STRING="!"), STRING="!")))])
    call = lambda: board.block("procedures_call", mutation={"tagName": "mutation", "children": [],
                                                            "proccode": "刷新分数", "argumentids": "[]", "warp": "false"})
    board.when_flag(
        board.do("text_setFont", {"FONT": PIXEL_FONT}), board.do("text_setColor", COLOR="#ffffff"),
        board.do("text_setOutlineColor", COLOR="#203040"), board.do("text_setOutlineWidth", WIDTH=3),
        board.do("text_setWidth", WIDTH=300), board.do("sound_setvolumeto", VOLUME=80),
        board.do("sound_changevolumeby", VOLUME=-10),
        board.say("珀音快跑！", "type"), board.do("text_startAnimate", ANIMATE=board.menu("text_menu_twAnimate", "twAnimate", "none")),
        board.forever(call(), board.wait(0.1)),
    )
    board.when_received("游戏开始", board.do("tolmarickTweening_tweenXY", SEC=0.3, X=0, Y=150, MODE="linear", DIRECTION="in"),
                        board.do("motion_setx", X=0), board.do("motion_sety", Y=150),
                        board.do("motion_setrotationstyle", {"STYLE": "don't rotate"}),
                        board.do("control_wait_until", CONDITION=board.op(
                            "operator_gt", OPERAND1=board.block("sensing_of", {"OBJECT": board.menu("sensing_of_object_menu", "OBJECT", "_stage_")},
                                                                {"PROPERTY": ["分数", None]}), OPERAND2=-1)),
                        board.do("motion_movesteps", STEPS=0),
                        board.do("motion_changexby", DX=0), board.do("motion_changeyby", DY=0),
                        board.do("motion_goto", TO=board.menu("motion_goto_menu", "TO", "计分板")),
                        board.do("control_repeat", TIMES=2, SUBSTACK=board.stack(board.wait(0))),
                        board.do("control_stop", {"STOP_OPTION": "this script"}))
    board.when_received("死亡重开", board.block("event_broadcastandwait", {"BROADCAST_INPUT": [1, [11, "记分", project.broadcast("记分")]]}))
    board.when_received("记分", board.do("data_changevariableby",
                                         fields={"VARIABLE": ["跑动秒数", project.variable_id("跑动秒数")]}, VALUE=0))
    stage.when_received("记分", stage.set("标语", stage.block("data_itemoflist", {"INDEX": num(1)}, {"LIST": ["障碍记录", "l1"]})),
                        stage.set("跑动秒数", stage.block("data_lengthoflist", fields={"LIST": ["障碍记录", "l1"]})))
    return project


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/game"
    os.makedirs(out, exist_ok=True)
    images, masks, sounds = {}, Masks(), {}
    project = build(images, masks, sounds)
    document = {"targets": [t.data for t in project.targets], "monitors": [], "extensions": [
        "text", "stretch", "brakvelt", "dovramoremotion", "quarnclonesplus"],
        "meta": {"semver": "3.0.0", "vm": "0.2.0", "agent": "make_runner_game.py"}}
    with open(os.path.join(out, "project.json"), "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False, separators=(",", ":"))
    with open(os.path.join(out, "masks.bin"), "wb") as f:
        f.write(bytes(masks.data))
    for name, picture in images.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(picture.png())
    for name, samples in sounds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(wav_bytes(samples))
    write_font(out)


def write_font(out):
    from fontTools import subset
    shown = "珀音快跑！再来一次分数开始游戏 0123456789:!"
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.prune_unicode_ranges = False
    font = subset.load_font(UNIFONT, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=shown)
    subsetter.subset(font)
    font.save(os.path.join(out, FONT_FILE))


if __name__ == "__main__":
    main()
