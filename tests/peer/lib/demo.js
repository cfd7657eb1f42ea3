'use strict';

// A small stateful realtor backend, so the desktop program can be tried by hand
// without the real service: one account, tokens held in memory.

const crypto = require('node:crypto');
const { jsonAnswer } = require('./http');

const DEMO_ACCOUNT = Object.freeze({ username: 'demo', password: 'demo1234', id: 1001 });

const MINUTE_MS = 60_000;

// The customers behind the demo conversations; live notifications come from the same
// people, so a pushed message lands in a conversation the list already shows.
const DEMO_CUSTOMERS = Object.freeze([
  Object.freeze({ memberId: 2001, memberName: '김민지', consultingId: 301, contractId: 401,
    messages: ['혹시 관리비는 얼마인가요?', '주차 가능한지도 궁금합니다.', '이번 주 토요일에 방문해도 될까요?'] }),
  Object.freeze({ memberId: 2002, memberName: '이준호', consultingId: 302, contractId: 402,
    messages: ['방문 시간 30분만 늦춰도 괜찮을까요?', '도착했습니다. 1층 입구에 있어요.'] }),
  Object.freeze({ memberId: 2003, memberName: '박서연', consultingId: 303, contractId: 403,
    messages: ['계약서 잘 받았습니다. 확인 후 연락드릴게요.', '특약 사항 한 줄만 추가 부탁드려요.'] }),
]);

function envelope(status, code, message, data = null) {
  return jsonAnswer(status, { code, message, data });
}

function bearerToken(headers) {
  const match = /^Bearer\s+(\S+)\s*$/i.exec(headers.authorization ?? '');
  return match ? match[1] : null;
}

function parseCredentials(text) {
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' ? value : null;
  } catch {
    return null;
  }
}

function conversation({ id, memberId, memberName, consultingId, contents, createdAt, unreadCount }) {
  return {
    id,
    lastChatContentDto: {
      id: id * 100 + 1,
      memberId,
      memberName,
      managerId: DEMO_ACCOUNT.id,
      consultingId,
      type: 1,
      state: 1,
      confirm: unreadCount === 0 ? 1 : 0,
      contents,
      isRead: unreadCount === 0,
      createdAt,
    },
    unreadCount,
    linkUrl: `consulting/${consultingId}?tab=chat`,
  };
}

// Times are relative to the request so the program's "today / yesterday / date" labels
// can all be seen; the "today" one never slips into yesterday just after midnight.
function recentConversations(now = new Date()) {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const daysAgo = (days, hours, minutes) =>
    new Date(now.getFullYear(), now.getMonth(), now.getDate() - days, hours, minutes).getTime();
  const today = Math.max(midnight.getTime(), now.getTime() - 10 * MINUTE_MS);
  const [minji, junho, seoyeon] = DEMO_CUSTOMERS;
  return [
    conversation({ id: 11, ...minji,
      contents: '안녕하세요, 역삼동 원룸 매물 아직 계약 가능한가요?', createdAt: today, unreadCount: 2 }),
    conversation({ id: 12, ...junho,
      contents: '내일 오후 3시에 방문 상담 가능할까요?', createdAt: daysAgo(1, 14, 30), unreadCount: 0 }),
    conversation({ id: 13, ...seoyeon,
      contents: '전세 계약서 사본 문자로 보내주실 수 있을까요?', createdAt: daysAgo(3, 10, 15), unreadCount: 1 }),
  ];
}

function createDemoBackend() {
  const tokens = new Set();

  const issueSession = () => {
    const accessToken = crypto.randomBytes(24).toString('hex');
    tokens.add(accessToken);
    return { id: DEMO_ACCOUNT.id, accessToken };
  };
  const validToken = (ctx) => {
    const token = bearerToken(ctx.headers);
    return tokens.has(token) ? token : null;
  };
  const expired = () => envelope(401, '1002', '인증 정보가 유효하지 않습니다. 다시 로그인해 주세요.');

  function login(ctx) {
    const credentials = parseCredentials(ctx.body);
    if (!credentials) return envelope(400, '9400', '요청 형식이 올바르지 않습니다.');
    if (credentials.username !== DEMO_ACCOUNT.username) return envelope(401, '1999', '존재하지 않는 아이디입니다.');
    if (credentials.password !== DEMO_ACCOUNT.password) return envelope(401, '1997', '비밀번호가 일치하지 않습니다.');
    return envelope(200, '1100', '로그인 되었습니다.', issueSession());
  }

  function refresh(ctx) {
    const token = validToken(ctx);
    if (!token) return expired();
    tokens.delete(token);
    return envelope(200, '1000', '토큰이 갱신되었습니다.', issueSession());
  }

  function logout(ctx) {
    tokens.delete(bearerToken(ctx.headers));
    return jsonAnswer(200, { code: '1101', message: '로그아웃 되었습니다.' });
  }

  return {
    login,
    refresh,
    logout,
    check: (ctx) => (validToken(ctx) ? envelope(200, '1000', '유효한 토큰입니다.') : expired()),
    recentNotifications: () => envelope(200, '1000', 'ok', recentConversations()),
    logging: () => envelope(200, '1000', 'ok'),
  };
}

module.exports = { createDemoBackend, recentConversations, DEMO_ACCOUNT, DEMO_CUSTOMERS };
