// The emoji picker's frequent shortcodes, in the order shown, each with one
// to three Chinese keywords for searching.

const FREQUENT_TEXT = `
smile 微笑 笑脸 开心
grinning 咧嘴笑 高兴
joy 笑哭 喜极而泣
laughing 大笑 哈哈
smiley 笑 开心
grin 露齿笑 嘻嘻
sweat_smile 苦笑 尴尬
rofl 笑翻 打滚
wink 眨眼 调皮
blush 脸红 害羞
innocent 天使 无辜
slightly_smiling_face 浅笑 微微笑
upside_down_face 倒脸 无奈
relieved 松口气 欣慰
heart_eyes 花痴 喜欢 爱心眼
kissing_heart 飞吻 亲亲
kissing 亲吻
yum 好吃 美味
stuck_out_tongue 吐舌
stuck_out_tongue_winking_eye 鬼脸 调皮
nerd_face 书呆子 学霸
sunglasses 墨镜 酷
star_struck 崇拜 星星眼
partying_face 庆祝 派对
smirk 得意 坏笑
unamused 不爽 无语
disappointed 失望
pensive 沉思 忧郁
worried 担心 忧虑
confused 困惑 疑惑
slightly_frowning_face 不开心
frowning_face 皱眉 难过
persevere 坚持 忍耐
confounded 困扰 纠结
tired_face 累 疲惫
weary 厌倦 疲倦
pleading_face 求求 可怜
cry 哭 流泪
sob 大哭 痛哭
triumph 哼 生气
angry 生气 愤怒
rage 暴怒 发火
exploding_head 震惊 爆炸头
flushed 脸红 惊讶
scream 尖叫 惊恐
fearful 害怕 恐惧
cold_sweat 冷汗
hugs 拥抱 抱抱
thinking 思考 想
shushing_face 嘘 安静
lying_face 说谎
no_mouth 无言 沉默
neutral_face 面无表情 平静
expressionless 无表情
grimacing 龇牙 尴尬
roll_eyes 翻白眼
hushed 惊呆
astonished 吃惊 震惊
sleeping 睡觉 困
drooling_face 流口水 馋
sleepy 困 瞌睡
dizzy_face 晕 头晕
zipper_mouth_face 闭嘴 保密
nauseated_face 恶心 想吐
mask 口罩 生病
face_with_thermometer 发烧 生病
money_mouth_face 发财 钱
smiling_imp 恶魔 坏笑
ghost 幽灵 鬼
skull 骷髅 死
alien 外星人
robot 机器人
poop 便便 屎
see_no_evil 非礼勿视 捂眼
hear_no_evil 非礼勿听 捂耳
speak_no_evil 非礼勿言 捂嘴
wave 挥手 你好 再见
raised_hand 举手
ok_hand 好的 可以 没问题
v 胜利 耶 剪刀手
crossed_fingers 祈祷 好运
point_left 左边 向左
point_right 右边 向右
point_up 向上 注意
point_down 向下
point_up_2 上面
thumbsup 点赞 赞 同意
+1 赞 好 同意
thumbsdown 踩 反对 差
fist 拳头 加油
facepunch 出拳 打
clap 鼓掌 拍手 棒
raised_hands 欢呼 举双手
open_hands 张开手
handshake 握手 合作
pray 祈祷 拜托 谢谢
writing_hand 写字 书写
muscle 肌肉 加油 强壮
eyes 眼睛 看
eye 眼 观察
brain 大脑 脑子
baby 婴儿 宝宝
boy 男孩
girl 女孩
man_technologist 程序员 工程师
footprints 脚印 足迹
heart 红心 爱 喜欢
orange_heart 橙心
yellow_heart 黄心
green_heart 绿心
blue_heart 蓝心
purple_heart 紫心
black_heart 黑心
white_heart 白心
broken_heart 心碎 伤心
two_hearts 两颗心 爱
sparkling_heart 闪亮的心
heartpulse 心跳
heartbeat 心动
revolving_hearts 爱心环绕
cupid 丘比特 一箭穿心
gift_heart 礼物心
100 一百分 满分 完美
anger 怒 生气符号
boom 爆炸 砰
collision 碰撞
dizzy 眩晕 星星
sweat_drops 汗滴 水滴
dash 冲 快跑
zzz 睡觉 呼噜
speech_balloon 对话 说话 聊天
thought_balloon 想法 思考
sparkles 闪光 亮晶晶
star 星星 收藏
star2 闪亮星
fire 火 热门 燃
zap 闪电 电 快
rainbow 彩虹
sunny 晴天 太阳
cloud 云 多云
umbrella 雨伞 下雨
snowflake 雪花 冬天
snowman 雪人
droplet 水滴
ocean 海浪 大海
earth_asia 地球 亚洲
crescent_moon 月亮 弯月
full_moon 满月 月圆
sun_with_face 太阳公公
cherry_blossom 樱花 花
rose 玫瑰 花
sunflower 向日葵
tulip 郁金香
four_leaf_clover 四叶草 幸运
seedling 幼苗 发芽 成长
evergreen_tree 树 常青树
palm_tree 椰子树 棕榈
cactus 仙人掌
maple_leaf 枫叶 秋天
fallen_leaf 落叶
dog 狗 小狗
cat 猫 小猫
rabbit 兔子
fox_face 狐狸
bear 熊
panda_face 熊猫
tiger 老虎
lion 狮子
cow 牛
pig 猪 小猪
monkey_face 猴子
chicken 鸡
penguin 企鹅
bird 鸟
frog 青蛙
turtle 乌龟 慢
snake 蛇
dragon 龙
whale 鲸鱼
fish 鱼
butterfly 蝴蝶
bug 虫子 臭虫 缺陷
bee 蜜蜂 勤劳
unicorn 独角兽
apple 苹果
banana 香蕉
watermelon 西瓜
strawberry 草莓
grapes 葡萄
peach 桃子
lemon 柠檬
hot_pepper 辣椒 辣
pizza 披萨
hamburger 汉堡
rice 米饭
ramen 拉面 面条
sushi 寿司
cake 蛋糕
birthday 生日 生日蛋糕
cookie 饼干
chocolate_bar 巧克力
coffee 咖啡
tea 茶 喝茶
beer 啤酒 干杯
beers 干杯 喝酒
wine_glass 红酒 葡萄酒
tada 庆祝 撒花 恭喜
confetti_ball 彩球 庆祝
balloon 气球
gift 礼物 惊喜
trophy 奖杯 冠军
1st_place_medal 金牌 第一
soccer 足球
basketball 篮球
video_game 游戏 电玩
dart 飞镖 目标 命中
musical_note 音符 音乐
headphones 耳机 听歌
art 艺术 调色板 画画
car 汽车 车
bike 自行车
airplane 飞机 航班
rocket 火箭 发射 起飞
house 房子 家
office 办公楼 公司
hourglass 沙漏 等待
alarm_clock 闹钟 提醒
calendar 日历 日期
date 日期 日程
memo 备忘 笔记 记录
pencil2 铅笔 编辑
book 书 阅读
books 书籍 书本 学习
bookmark 书签
link 链接
paperclip 回形针 附件
pushpin 图钉 置顶 固定
key 钥匙 密码
lock 锁 加密 安全
bulb 灯泡 想法 灵感
mag 放大镜 搜索 查找
bell 铃铛 通知 提醒
email 邮件 信
package 包裹 快递
chart_with_upwards_trend 上升 增长 趋势
bar_chart 图表 统计
clipboard 剪贴板 清单
computer 电脑 笔记本
iphone 手机
camera 相机 拍照
hammer 锤子 工具
wrench 扳手 修理 设置
gear 齿轮 设置
moneybag 钱袋 钱
warning 警告 注意
no_entry 禁止 禁行
x 错 叉 错误
white_check_mark 完成 对勾 正确
heavy_check_mark 勾 对
question 问号 疑问
exclamation 感叹号 重要
`;

/** Frequent shortcode → its Chinese keywords, in display order. */
export const FREQUENT_EMOJI: ReadonlyMap<string, readonly string[]> = new Map(
  FREQUENT_TEXT.trim().split('\n').map((line) => {
    const [code, ...words] = line.trim().split(/\s+/);
    return [code!, words] as const;
  }),
);
