#!/usr/bin/env python3
"""Draws the program's own simple artwork into public/: the application
logo at its other sizes (and at 16 x 16 as the window and tray icon in
app-config/), the customer-service contact image and one letter
mark per AI provider and per chat channel, in the file names and formats the
pages use. The files are committed; run this again only to redraw them
(needs Pillow, Debian's python3-pil):  python3 frontend/art/draw.py"""

import math
import os
import random

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
PUBLIC = os.path.join(HERE, "..", "public")
ICON = os.path.join(HERE, "..", "app-config", "icon-16x16.rgba")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# file under /assets/ai-logos/ -> (letters, colour); the format follows the name.
AI_LOGOS = {
    "arcee.png": ("A", "#0f766e"), "azure-foundry.svg": ("Az", "#0078d4"),
    "byteplus.png": ("B", "#2563eb"), "chutes.png": ("C", "#111827"),
    "claude.svg": ("C", "#d97757"), "cloudflare.png": ("CF", "#f38020"),
    "copilot.svg": ("Co", "#24292f"), "custom.svg": ("+", "#64748b"),
    "deepseek.png": ("D", "#4d6bfe"), "doubao.png": ("豆", "#3b82f6"),
    "fireworks.svg": ("F", "#6d28d9"), "gemini.svg": ("G", "#1a73e8"),
    "huggingface.svg": ("H", "#f59e0b"), "kilocode.svg": ("K", "#18181b"),
    "litellm.png": ("L", "#0ea5e9"), "lmstudio.webp": ("LM", "#4338ca"),
    "minimax.png": ("M", "#e11d48"), "mistral.svg": ("M", "#fa520f"),
    "moonshot.png": ("K", "#111111"), "nvidia.svg": ("N", "#76b900"),
    "ollama.svg": ("O", "#262626"), "openai.svg": ("AI", "#10a37f"),
    "opencode.svg": ("OC", "#374151"), "openrouter.png": ("OR", "#6467f2"),
    "qianfan.png": ("千", "#2468f2"), "qwen.png": ("Q", "#615ced"),
    "sglang.png": ("SG", "#b45309"), "stepfun.png": ("阶", "#0f172a"),
    "synthetic.svg": ("S", "#7c3aed"), "tencent-cloud.svg": ("T", "#0052d9"),
    "tidewick-platform.png": ("T", "#6366f1"), "together.svg": ("To", "#0f6fff"),
    "venice.svg": ("V", "#dc2626"), "vercel.png": ("▲", "#000000"),
    "vllm.svg": ("vL", "#fdb515"), "xai.svg": ("X", "#000000"),
    "xiaomi.png": ("Mi", "#ff6900"), "zhipu.png": ("智", "#3859ff"),
}

# file under /assets/channel-logos/ -> (letters, colour).
CHANNEL_LOGOS = {
    "dingtalk.svg": ("钉", "#1677ff"), "discord.svg": ("D", "#5865f2"),
    "feishu.svg": ("飞", "#00d6b9"), "line.svg": ("L", "#06c755"),
    "qqbot.svg": ("Q", "#12b7f5"), "slack.svg": ("S", "#4a154b"),
    "telegram.svg": ("T", "#229ed9"), "wechatbot.svg": ("微", "#07c160"),
    "wecom.svg": ("企", "#2b7cf6"), "whatsapp.svg": ("W", "#25d366"),
}

CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def font_for(text, size):
    path = CJK_FONT if any(ord(c) > 0x2e80 for c in text) else FONT
    return ImageFont.truetype(path, size)


def letter_mark_png(letters, colour, size=128):
    scale = 4
    big = size * scale
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, big - 1, big - 1], radius=big // 5, fill=colour)
    f = font_for(letters, int(big * (0.56 if len(letters) == 1 else 0.42)))
    d.text((big / 2, big / 2), letters, font=f, fill="white", anchor="mm")
    return img.resize((size, size), Image.LANCZOS)


def letter_mark_svg(letters, colour):
    size = 64 if len(letters) == 1 else 48
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128" width="128" height="128">'
        f'<rect width="128" height="128" rx="26" fill="{colour}"/>'
        f'<text x="64" y="66" text-anchor="middle" dominant-baseline="central" '
        f'font-family="DejaVu Sans, WenQuanYi Micro Hei, sans-serif" font-weight="700" '
        f'font-size="{size}" fill="#ffffff">{letters}</text></svg>\n')


def app_logo(size):
    """The title bar's logo, drawn anew: a star over two waves on a blue to
    violet rounded square."""
    s = 2048
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    grad = Image.new("RGBA", (s, s))
    gd = ImageDraw.Draw(grad)
    for i in range(s):
        t = i / (s - 1)
        c = tuple(int(a + (b - a) * t) for a, b in zip((56, 132, 246), (124, 58, 237)))
        gd.line([(0, i), (s, i)], fill=c + (255,))
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, s - 1, s - 1], radius=s // 5, fill=255)
    img.paste(grad, (0, 0), mask)
    d = ImageDraw.Draw(img)
    cx, cy, r, w = s * 0.5, s * 0.36, s * 0.2, s * 0.055
    star = []
    for k in range(8):
        a = math.pi / 4 * k - math.pi / 2
        rr = r if k % 2 == 0 else w
        star.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    d.polygon(star, fill="white")
    for y0, colour in ((s * 0.66, (255, 255, 255, 255)), (s * 0.8, (186, 214, 255, 255))):
        half = s * 0.028  # a round pen: one disc per step
        for x in range(int(s * 0.18), int(s * 0.82), 2):
            y = y0 + math.sin(x / s * 2 * math.pi * 2.2) * s * 0.035
            d.ellipse([x - half, y - half, x + half, y + half], fill=colour)
    return img.resize((size, size), Image.LANCZOS)


def window_icon():
    """The windows' and the tray's icon: the logo at 16 x 16 as raw RGBA bytes,
    rows from the top (the program carries it undecoded)."""
    return app_logo(16).convert("RGBA").tobytes()


def contact_qr(width=432, height=392):
    """A stand-in for the contact code: a code-like pattern of modules with
    three finder squares, white around it."""
    img = Image.new("RGB", (width, height), "white")
    d = ImageDraw.Draw(img)
    n, cell = 29, 12
    ox, oy = (width - n * cell) // 2, (height - n * cell) // 2
    rng = random.Random(701)
    finders = [(0, 0), (n - 7, 0), (0, n - 7)]

    def in_finder(i, j):
        return any(fx <= i < fx + 8 and fy <= j < fy + 8 for fx, fy in finders)

    for i in range(n):
        for j in range(n):
            if not in_finder(i, j) and rng.random() < 0.5:
                d.rectangle([ox + i * cell, oy + j * cell, ox + (i + 1) * cell - 1,
                             oy + (j + 1) * cell - 1], fill="black")
    for fx, fy in finders:
        x, y = ox + fx * cell, oy + fy * cell
        d.rectangle([x, y, x + 7 * cell - 1, y + 7 * cell - 1], fill="black")
        d.rectangle([x + cell, y + cell, x + 6 * cell - 1, y + 6 * cell - 1], fill="white")
        d.rectangle([x + 2 * cell, y + 2 * cell, x + 5 * cell - 1, y + 5 * cell - 1],
                    fill="black")
    return img


def save(img_or_text, *parts):
    path = os.path.join(PUBLIC, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(img_or_text, str):
        with open(path, "w", encoding="utf-8") as f:
            f.write(img_or_text)
    elif path.endswith(".webp"):
        img_or_text.save(path, "WEBP", lossless=True)
    else:
        img_or_text.save(path, optimize=True)


def main():
    for size, name in ((2048, "logo.png"), (512, "logo-512.png")):
        save(app_logo(size), name)
    with open(ICON, "wb") as f:
        f.write(window_icon())
    save(contact_qr(), "assets", "weixin-qr.png")
    for folder, table in (("ai-logos", AI_LOGOS), ("channel-logos", CHANNEL_LOGOS)):
        for name, (letters, colour) in table.items():
            if name.endswith(".svg"):
                save(letter_mark_svg(letters, colour), "assets", folder, name)
            else:
                save(letter_mark_png(letters, colour), "assets", folder, name)


if __name__ == "__main__":
    main()
