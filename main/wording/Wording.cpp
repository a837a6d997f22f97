#include "main/wording/Wording.h"

#include <array>
#include <cstddef>
#include <string>

namespace brelo::wording {
namespace {

// In the order of Words.
constexpr std::array<Pair, 11> table{{
    {"登录 Mac 时打开 Brelo", "登录时打开 Brelo"},
    {"重新连接这台 Mac", "重新连接这台电脑"},
    {"发现多组配对码，请清空后只粘贴这台 Mac 的一组。", "发现多组配对码，请清空后只粘贴这台电脑的一组。"},
    {"请在钥匙串中移除 ", "请在密钥环中移除 "},
    {"本机钥匙串暂不可写（系统代码 ", "本机密钥环暂不可写（系统代码 "},
    {"）。请先确认登录钥匙串已解锁。", "）。请先确认登录密钥环已解锁。"},
    {"登录启动未按预期生效。请在“系统设置 → 通用 → 登录项与扩展”中确认 Brelo 的状态。",
     "登录启动未按预期生效。请检查自动启动文件夹（{folder}）中的 Brelo 启动项。"},
    {"）。请点授权，或检查系统设置。", "）。请点授权；如浏览器在授权前已打开，请重新打开它一次。"},
    {"请检查“系统设置 → 隐私与安全性 → 自动化”中的 Brelo。", "请确认系统的辅助功能已开启，然后重新打开该浏览器。"},
    {"可取消任一选项。关闭窗口后仍会共享，菜单栏可随时暂停或退出。",
     "可取消任一选项。关闭窗口后仍会共享，托盘图标可随时暂停或退出。"},
    {"可取消任一选项。关闭窗口后仍会共享，菜单栏可随时暂停或退出。",
     "可取消任一选项。关闭窗口后仍会共享，再次打开 Brelo 可随时暂停或退出。"},
}};

static_assert(table.size() == static_cast<std::size_t>(Words::closeWindowWithoutTray) + 1);

} // namespace

const Pair& pair(Words words)
{
    return table.at(static_cast<std::size_t>(words));
}

std::string_view text(Words words)
{
    const Pair& both = pair(words);
    return edition() == Edition::original ? both.original : both.linuxDesktop;
}

std::string text(Words words, std::string_view field, std::string_view value)
{
    std::string result(text(words));
    const std::string mark = "{" + std::string(field) + "}";
    if (const auto at = result.find(mark); at != std::string::npos) {
        result.replace(at, mark.size(), value);
    }
    return result;
}

} // namespace brelo::wording
